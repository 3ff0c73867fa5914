#include "imaging/icons.h"
#include "jsonl/imaging.h"

#include "imaging_support.h"

#include <gtest/gtest.h>

using namespace imagingtest;

// Two pixels side by side: opaque red on the left, fully transparent on the right.
static platform::Image halfTransparent()
{
    return {2, 1, {0, 0, 255, 255, 255, 0, 0, 0}};
}

static const uint8_t* pixel(const platform::Image& image, int x, int y)
{
    return &image.bgra[(static_cast<size_t>(y) * image.width + x) * 4];
}

TEST(IconPng, StretchesTheIconOverTheSquareKeepingAlpha)
{
    const auto png = imaging::iconPng(halfTransparent(), 16);
    ASSERT_TRUE(png);
    const auto image = decodePng(*png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 16);
    for (int y : {0, 15}) {
        const uint8_t* left = pixel(*image, 2, y);
        EXPECT_EQ(left[3], 255);
        EXPECT_EQ(left[2], 255);  // transparent neighbours do not darken the red
        EXPECT_EQ(left[0], 0);
        EXPECT_EQ(pixel(*image, 13, y)[3], 0);
    }
}

TEST(IconPng, DrawsNothingForSizesOutsideOneTo4096)
{
    for (int64_t size : {int64_t{0}, int64_t{-1}, int64_t{-64}, int64_t{4097}, int64_t{1} << 40})
        EXPECT_FALSE(imaging::iconPng(halfTransparent(), size)) << size;
    const auto smallest = imaging::iconPng(halfTransparent(), 1);
    ASSERT_TRUE(smallest);
    EXPECT_EQ(decodePng(*smallest)->width, 1);
    EXPECT_FALSE(imaging::iconPng(platform::Image{2, 2, {1, 2, 3}}, 8));  // pixels missing
}

class WindowIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        addWindow(90, 600, {0, 0, 400, 300});
        sim::desktop().applications[600].icon = quadrants(48, 32);
    }
};

TEST_F(WindowIcon, RepliesWithThePngAtTheAskedSize)
{
    struct Case {
        const char* members;
        int size;
    } cases[] = {{"", 64}, {R"(,"size":64.5)", 64}, {R"(,"size":"16")", 64}, {R"(,"size":16)", 16}, {R"(,"size":1)", 1}};
    for (const Case& c : cases) {
        const auto reply = run(jsonl::handleWindowIcon, std::string(R"({"op":"windowIcon","id":"90")") + c.members + "}");
        EXPECT_EQ(keys(reply), "png,ok") << c.members;
        const auto image = decodePng(payload(reply, "png"));
        ASSERT_TRUE(image) << c.members;
        EXPECT_EQ(image->width, c.size) << c.members;
        EXPECT_EQ(image->height, c.size) << c.members;
    }
    // Stretched: the quadrants of a 48 × 32 icon fill the square's quadrants.
    const auto image = decodePng(payload(run(jsonl::handleWindowIcon, R"({"op":"windowIcon","id":"90"})"), "png"));
    EXPECT_EQ(pixel(*image, 8, 8)[2], 255);
    EXPECT_EQ(pixel(*image, 56, 8)[1], 255);
    EXPECT_EQ(pixel(*image, 8, 56)[0], 255);
    EXPECT_EQ(pixel(*image, 56, 56)[0] + pixel(*image, 56, 56)[1] + pixel(*image, 56, 56)[2], 3 * 255);
    const std::string text = encoded(run(jsonl::handleWindowIcon, R"({"op":"windowIcon","id":"90"})"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(WindowIcon, FailsWithOnlyOkFalse)
{
    struct Case {
        const char* line;
        void (*prepare)();
    } cases[] = {
        {R"({"op":"windowIcon"})", [] {}},
        {R"({"op":"windowIcon","id":90})", [] {}},
        {R"({"op":"windowIcon","id":"91"})", [] {}},
        {R"({"op":"windowIcon","id":"90","size":0})", [] {}},
        {R"({"op":"windowIcon","id":"90","size":-3})", [] {}},
        {R"({"op":"windowIcon","id":"90","size":4097})", [] {}},
        {R"({"op":"windowIcon","id":"90","size":1e15})", [] {}},
        {R"({"op":"windowIcon","id":"90"})", [] { sim::desktop().applications[600].running = false; }},
        {R"({"op":"windowIcon","id":"90"})", [] { sim::desktop().applications[600].icon.reset(); }},
        {R"({"op":"windowIcon","id":"90"})", [] { sim::desktop().applications.clear(); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare();
        EXPECT_EQ(encoded(run(jsonl::handleWindowIcon, c.line)), R"({"ok":false})") << c.line;
    }
}

class FileIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        sim::desktop().files = {"/home/user", "/home/user/notes.txt", "/tmp/a b/ü.png"};
        sim::desktop().fileIcons["/home/user"] = quadrants(20, 20);
    }
};

TEST_F(FileIcon, RepliesWithTheIconTheDesktopShows)
{
    const auto folder = run(jsonl::handleFileIcon, R"({"op":"fileIcon","path":"/home/user","size":32})");
    EXPECT_EQ(keys(folder), "png,ok");
    const auto folderImage = decodePng(payload(folder, "png"));
    ASSERT_TRUE(folderImage);
    EXPECT_EQ(folderImage->width, 32);
    EXPECT_EQ(pixel(*folderImage, 4, 4)[2], 255);

    const auto text = run(jsonl::handleFileIcon, R"({"op":"fileIcon","path":"/home/user/notes.txt"})");
    EXPECT_EQ(keys(text), "png,ok");
    const auto textImage = decodePng(payload(text, "png"));
    ASSERT_TRUE(textImage);
    EXPECT_EQ(textImage->width, 64);
    EXPECT_NE(payload(text, "png"), payload(run(jsonl::handleFileIcon, R"({"op":"fileIcon","path":"/home/user"})"), "png"));
    EXPECT_EQ(keys(run(jsonl::handleFileIcon, R"({"op":"fileIcon","path":"/tmp/a b/\u00fc.png"})")), "png,ok");
}

TEST_F(FileIcon, FailsWithOnlyOkFalse)
{
    for (const char* line : {R"({"op":"fileIcon"})", R"({"op":"fileIcon","path":""})",
                             R"({"op":"fileIcon","path":42})", R"({"op":"fileIcon","path":"/home/user/missing"})",
                             R"({"op":"fileIcon","path":"~/notes.txt"})", R"({"op":"fileIcon","path":"/home/user/"})",
                             R"({"op":"fileIcon","path":"/home/user","size":0})",
                             R"({"op":"fileIcon","path":"/home/user","size":99999})"})
        EXPECT_EQ(encoded(run(jsonl::handleFileIcon, line)), R"({"ok":false})") << line;
}
