#include "imaging_support.h"

#include "protocol/reply.h"
#include "imaging/screenshot.h"
#include "jsonl/imaging.h"

#include <gtest/gtest.h>

#include <thread>
#include <variant>

using namespace imagingtest;

namespace {

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }

    // A 1920 × 1080 primary with a 25-point panel on top, a 1280 × 1024 screen to its right whose
    // top edge is 144 points higher, and a 1280 × 1080 screen at double density to its left.
    static void threeScreens()
    {
        sim::desktop().screens = {
            {{0, 0, 1920, 1080}, {0, 25, 1920, 1055}, 1},
            {{1920, -144, 1280, 1024}, {1920, -144, 1280, 1024}, 1},
            {{-1280, 0, 1280, 1080}, {-1280, 0, 1280, 1040}, 2},
        };
    }
};

std::string areaOf(const std::string& line)
{
    const auto request = protocol::parseRequest(line);
    EXPECT_TRUE(request) << line;
    const auto area = imaging::screenshotArea(jsonl::areaRequest(request.value_or(protocol::Request{})), imaging::globalScreens());
    if (!area) return area.error().detail;
    const platform::Rect& r = *area;
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + "x" +
           std::to_string(int(r.height));
}

}  // namespace

TEST_F(Screenshot, ScreensAreGlobalPrimaryFirstThenLeftToRight)
{
    threeScreens();
    EXPECT_EQ(encoded(run(jsonl::handleScreens, R"({"op":"screens"})")),
              R"({"screens":[)"
              R"({"x":0,"y":0,"w":1920,"h":1080,"visible":{"x":0,"y":25,"w":1920,"h":1055},"primary":true,"scale":1},)"
              R"({"x":-1280,"y":0,"w":1280,"h":1080,"visible":{"x":-1280,"y":0,"w":1280,"h":1040},"primary":false,"scale":2},)"
              R"({"x":1920,"y":-144,"w":1280,"h":1024,"visible":{"x":1920,"y":-144,"w":1280,"h":1024},"primary":false,"scale":1}],)"
              R"("ok":true})");
    sim::desktop().screens.clear();
    EXPECT_EQ(encoded(run(jsonl::handleScreens, R"({"op":"screens"})")), R"({"screens":[],"ok":true})");
}

TEST_F(Screenshot, AreaIsAScreenOrARectangleCutToTheScreens)
{
    threeScreens();
    struct Case {
        const char* line;
        const char* area;
    } cases[] = {
        {R"({})", "0,0 1920x1080"},
        {R"({"screen":0})", "0,0 1920x1080"},
        {R"({"screen":1})", "-1280,0 1280x1080"},
        {R"({"screen":2})", "1920,-144 1280x1024"},
        {R"({"screen":"2"})", "0,0 1920x1080"},
        {R"({"screen":7})", "no screen 7"},
        {R"({"screen":-1})", "no screen -1"},
        {R"({"x":10,"y":20,"w":300,"h":200})", "10,20 300x200"},
        // Fractions grow to whole points; the part beyond the screens' box is cut off.
        {R"({"x":10.5,"y":-0.25,"w":100,"h":50.5})", "10,-1 101x52"},
        {R"({"x":3000,"y":-500,"w":1000,"h":1000})", "3000,-144 200x644"},
        {R"({"x":-2000,"y":1000,"w":1000,"h":500})", "-1280,1000 280x80"},
        {R"({"x":4000,"y":0,"w":10,"h":10})", "rectangle outside the screens"},
        {R"({"x":0,"y":0,"w":0,"h":10})", "empty rectangle"},
        {R"({"x":0,"y":0,"w":-5,"h":10})", "empty rectangle"},
        {R"({"x":0,"y":0,"w":10})", "x, y, w and h go together"},
        {R"({"x":0,"y":0,"w":10,"h":"10"})", "x, y, w and h go together"},
        {R"({"screen":1,"x":0,"y":0,"w":10,"h":10})", "screen or a rectangle, not both"},
    };
    for (const Case& c : cases) EXPECT_EQ(areaOf(c.line), c.area) << c.line;
    sim::desktop().screens.clear();
    EXPECT_EQ(areaOf("{}"), "no screens");
}

TEST_F(Screenshot, RepliesWithTheImageAndItsFrame)
{
    threeScreens();
    // The picture covers the screens' box: its top-left pixel is the point (-1280, -144).
    sim::desktop().screenPicture = quadrants(4480, 1224);
    sim::desktop().screenPictureOrigin = {-1280, -144};

    auto reply = run(jsonl::handleScreenshot, R"({"op":"screenshot"})");
    EXPECT_EQ(keys(reply), "jpg,w,h,frame,ok");
    auto image = decodeJpeg(payload(reply, "jpg"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(image->height, 720);
    auto calls = sim::desktop().screenCaptures;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].area.x, 0);
    EXPECT_EQ(calls[0].area.width, 1920);
    EXPECT_EQ(calls[0].width, 1280);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());

    // A rectangle across the picture's quadrant corner, smaller than maxWidth: captured at one
    // pixel per point, each quadrant where the frame maps it. The quadrants meet at (2240, 612) in
    // the picture, that is the point (960, 468).
    reply = run(jsonl::handleScreenshot, R"({"op":"screenshot","x":910,"y":418,"w":100,"h":100,"quality":95})");
    const std::string text = encoded(reply);
    EXPECT_EQ(text.substr(text.find(R"("w")")), R"("w":100,"h":100,"frame":{"x":910,"y":418,"w":100,"h":100},"ok":true})");
    image = decodeJpeg(payload(reply, "jpg"));
    ASSERT_TRUE(image);
    const auto colour = [&](int x, int y) {
        const uint8_t* p = &image->bgra[(size_t(y) * image->width + x) * 4];
        return std::to_string(p[2] / 128) + std::to_string(p[1] / 128) + std::to_string(p[0] / 128);
    };
    EXPECT_EQ(colour(25, 25), "100");
    EXPECT_EQ(colour(75, 25), "010");
    EXPECT_EQ(colour(25, 75), "001");
    EXPECT_EQ(colour(75, 75), "111");

    // A failed capture says so.
    reply = run(jsonl::handleScreenshot, R"({"op":"screenshot","screen":7})");
    EXPECT_EQ(encoded(reply), R"({"error":"no screen 7","ok":false})");
    sim::desktop().screenPicture = {};
    EXPECT_EQ(encoded(run(jsonl::handleScreenshot, R"({"op":"screenshot"})")),
              R"({"error":"screen capture failed","ok":false})");
}
