#include "imaging/capture.h"
#include "jsonl/imaging.h"

#include "protocol/base64.h"
#include "jsonl/loop.h"
#include "imaging_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

using namespace imagingtest;

TEST(CaptureSize, FollowsTheSizeRule)
{
    struct Case {
        double width, height;
        int64_t maxWidth;
        int64_t expectedWidth, expectedHeight;
    } cases[] = {
        {1600, 1000, 1280, 1280, 800},
        {2560, 1440, 1280, 1280, 720},
        {1512, 982, 1280, 1280, 831},
        {1000, 500, 1280, 1000, 500},  // never enlarged
        {1288, 700, 800, 799, 434},    // 1288 × (800 / 1288) falls just below 800
        {0.5, 300, 1280, 1, 300},
        {1000, 700, 0, 1, 1},
        {1000, 700, -5, 1, 1},
        {300, 30000, std::numeric_limits<int64_t>::min(), 1, 1},
        {std::nan(""), 500, 1280, 1, 500},
        {1000.9, 700.9, 5000, 1000, 700},
    };
    for (const Case& c : cases) {
        const auto size = imaging::captureSize(c.width, c.height, c.maxWidth);
        ASSERT_TRUE(size) << c.width << "x" << c.height << " at " << c.maxWidth;
        EXPECT_EQ(size->width, c.expectedWidth) << c.width << "x" << c.height << " at " << c.maxWidth;
        EXPECT_EQ(size->height, c.expectedHeight) << c.width << "x" << c.height << " at " << c.maxWidth;
    }
}

TEST(CaptureSize, RefusesFramesNoWindowCanHave)
{
    EXPECT_FALSE(imaging::captureSize(800, 1e12, 1280));
    EXPECT_FALSE(imaging::captureSize(800, std::numeric_limits<double>::infinity(), 1280));
    EXPECT_FALSE(imaging::captureSize(1e9, 1e9, std::numeric_limits<int64_t>::max()));
    EXPECT_TRUE(imaging::captureSize(1e9, 1e9, 1280));  // shrunk to a sane size first
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        // The list reports older bounds; the capture service sees the window larger now.
        addWindow(77, 500, {10, 20, 1000, 600});
        sim::desktop().capturable = std::vector<platform::CapturableWindow>{{5, {0, 0, 300, 300}},
                                                                           {77, {10, 20, 1288, 700}}};
        sim::desktop().windowImages[77] = quadrants(1288, 700);
    }
};

TEST_F(Capture, RepliesWithAJpegOfTheFramesScaledSize)
{
    const auto reply = run(jsonl::handleCapture, R"({"op":"capture","id":"77","maxWidth":800})");
    EXPECT_EQ(keys(reply), "jpg,w,h,ok");
    const std::string text = encoded(reply);
    EXPECT_NE(text.find(R"("w":799,"h":434,"ok":true})"), std::string::npos) << text.substr(text.size() - 60);

    // The reply carries the JPEG in padded base64 on one line, solidus escaped.
    const std::string jpeg = payload(reply, "jpg");
    std::string expected = "{\"jpg\":\"";
    protocol::appendBase64(jpeg, expected, true);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(protocol::base64(jpeg).size() % 4, 0u);

    const auto image = decodeJpeg(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 799);
    EXPECT_EQ(image->height, 434);
    // Each quadrant keeps its colour (B, G, R) within what JPEG does to flat areas.
    const struct {
        int x, y;
        int b, g, r;
    } samples[] = {{200, 100, 0, 0, 255}, {600, 100, 0, 255, 0}, {200, 330, 255, 0, 0}, {600, 330, 255, 255, 255}};
    for (const auto& s : samples) {
        const uint8_t* p = &image->bgra[(static_cast<size_t>(s.y) * image->width + s.x) * 4];
        EXPECT_NEAR(p[0], s.b, 12) << s.x << "," << s.y;
        EXPECT_NEAR(p[1], s.g, 12) << s.x << "," << s.y;
        EXPECT_NEAR(p[2], s.r, 12) << s.x << "," << s.y;
    }

    const auto& calls = sim::desktop().captures;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window, 77u);
    EXPECT_EQ(calls[0].width, 799);
    EXPECT_EQ(calls[0].height, 434);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(sim::desktop().jpegQualities, std::vector<double>{0.62});
}

TEST_F(Capture, ReadsMaxWidthAndQualityWithTheirDefaults)
{
    struct Case {
        const char* members;
        int64_t width, height;
        double quality;
    } cases[] = {
        {"", 1280, 695, 0.62},
        {R"(,"maxWidth":2000,"quality":100)", 1288, 700, 1.0},
        {R"(,"maxWidth":0,"quality":0)", 1, 1, 0.0},
        {R"(,"maxWidth":-5,"quality":0.8)", 1, 1, 0.62},
        {R"(,"maxWidth":"800","quality":"80")", 1280, 695, 0.62},
        {R"(,"maxWidth":644.0,"quality":150)", 644, 350, 1.5},
        {R"(,"maxWidth":644.5,"quality":-20)", 1280, 695, -0.2},
        {R"(,"maxWidth":true,"quality":null)", 1280, 695, 0.62},
    };
    for (const Case& c : cases) {
        sim::desktop().captures.clear();
        sim::desktop().jpegQualities.clear();
        const auto reply = run(jsonl::handleCapture, std::string(R"({"op":"capture","id":"77")") + c.members + "}");
        EXPECT_EQ(keys(reply), "jpg,w,h,ok") << c.members;
        ASSERT_EQ(sim::desktop().captures.size(), 1u) << c.members;
        EXPECT_EQ(sim::desktop().captures[0].width, c.width) << c.members;
        EXPECT_EQ(sim::desktop().captures[0].height, c.height) << c.members;
        ASSERT_EQ(sim::desktop().jpegQualities.size(), 1u) << c.members;
        EXPECT_DOUBLE_EQ(sim::desktop().jpegQualities[0], c.quality) << c.members;
        const auto image = decodeJpeg(payload(reply, "jpg"));
        ASSERT_TRUE(image) << c.members;
        EXPECT_EQ(image->width, c.width) << c.members;
        EXPECT_EQ(image->height, c.height) << c.members;
    }
}

TEST_F(Capture, FailsWithOnlyOkFalse)
{
    struct Case {
        const char* line;
        void (*prepare)();
    } cases[] = {
        {R"({"op":"capture"})", [] {}},
        {R"({"op":"capture","id":77})", [] {}},
        {R"({"op":"capture","id":"78"})", [] {}},
        {R"({"op":"capture","id":"077x"})", [] {}},
        // Listed, but gone from the capture service by the time it is asked.
        {R"({"op":"capture","id":"77"})", [] { sim::desktop().capturable->pop_back(); }},
        {R"({"op":"capture","id":"77"})", [] { sim::desktop().capturable.reset(); }},
        // The capture service lists it but fails to take the picture.
        {R"({"op":"capture","id":"77"})", [] { sim::desktop().windowImages.clear(); }},
        // A frame no window can have is never captured.
        {R"({"op":"capture","id":"77"})", [] { sim::desktop().capturable->back().frame.height = 1e15; }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare();
        EXPECT_EQ(encoded(run(jsonl::handleCapture, c.line)), R"({"ok":false})") << c.line;
    }
    EXPECT_TRUE(sim::desktop().captures.empty());  // the absurd frame of the last case was never asked for
}

// Memory running out while the worker builds the picture fails that capture alone: its line
// gets the failure reply and the next capture is served.
TEST_F(Capture, AnAllocationFailureOnTheWorkerIsThatRequestsFailure)
{
    sim::desktop().captureAllocationFailures = 1;
    EXPECT_EQ(jsonl::replyLine(R"({"op":"capture","id":"77"})"), "{\"ok\":false}\n");
    const std::string next = jsonl::replyLine(R"({"op":"capture","id":"77","maxWidth":100})");
    EXPECT_TRUE(next.starts_with(R"({"jpg":")")) << next.substr(0, 80);
    EXPECT_TRUE(next.ends_with(",\"ok\":true}\n")) << next.substr(next.size() - 40);
    EXPECT_EQ(sim::desktop().captures.size(), 2u);
}
