// The macOS back end's sizing and assembly of screenshots: plain C++, so it runs here too.
#include "platform/macos/screen_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using macos::DisplayPart;
using macos::PixelCount;
using platform::Rect;

TEST(MacosWindowImage, HeldToTheContentsPixelsOnlyWhenAskedForMore)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        PixelCount asked;
        platform::Size content;
        double scale;
        PixelCount expected;
    } cases[] = {
        {"points as pixels on a 2x display", {800, 500}, {800, 500}, 2, {800, 500}},
        {"scaled down", {400, 250}, {800, 500}, 1, {400, 250}},
        {"exactly the content's pixels", {800, 500}, {800, 500}, 1, {800, 500}},
        {"more than the content has", {800, 500}, {400, 250}, 1, {400, 250}},
        {"held by the height, proportions kept", {800, 600}, {800, 300}, 1, {400, 300}},
        {"a sliver stays at least 1", {1000, 3}, {500, 1}, 1, {333, 1}},
        {"empty content rectangle", {800, 500}, {0, 0}, 2, {800, 500}},
        {"scale not a number", {800, 500}, {800, 500}, nan, {800, 500}},
        {"zero scale", {800, 500}, {800, 500}, 0, {800, 500}},
    };
    for (const Case& c : cases) {
        const PixelCount got = macos::windowImagePixels(c.asked, c.content, c.scale);
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
    }
}

static std::string describe(const std::vector<DisplayPart>& parts)
{
    std::string text;
    for (const DisplayPart& p : parts) {
        char line[200];
        std::snprintf(line, sizeof line, "%zu: %g,%g %gx%g -> %lld,%lld %lldx%lld\n", p.display, p.source.x, p.source.y,
                      p.source.width, p.source.height, static_cast<long long>(p.x), static_cast<long long>(p.y),
                      static_cast<long long>(p.width), static_cast<long long>(p.height));
        text += line;
    }
    return text;
}

TEST(MacosDisplayParts, EachDisplayTheAreaTouchesGivesItsPart)
{
    // A 1440 × 900 main display, a 1920 × 1080 one to its right, 100 points higher; a mirror of the
    // main one.
    const std::vector<Rect> displays{{0, 0, 1440, 900}, {1440, -100, 1920, 1080}, {0, 0, 1440, 900}};
    struct Case {
        const char* what;
        Rect area;
        int64_t width, height;
        const char* expected;
    } cases[] = {
        {"inside one display", {100, 100, 400, 300}, 400, 300, "0: 100,100 400x300 -> 0,0 400x300\n"},
        {"inside the second, from its own corner", {1500, 0, 100, 100}, 100, 100, "1: 60,100 100x100 -> 0,0 100x100\n"},
        {"across the edge, centre on the second", {1340, 0, 400, 200}, 400, 200,
         "0: 1340,0 100x200 -> 0,0 100x200\n1: 0,100 300x200 -> 100,0 300x200\n"},
        {"across the edge, scaled to half", {1340, 0, 400, 200}, 200, 100,
         "0: 1340,0 100x200 -> 0,0 50x100\n1: 0,100 300x200 -> 50,0 150x100\n"},
        {"reaching above the main display: only the second shows it", {1300, -100, 300, 200}, 300, 200,
         "0: 1300,0 140x100 -> 0,100 140x100\n1: 0,0 160x200 -> 140,0 160x200\n"},
        {"nothing there", {-500, -500, 100, 100}, 100, 100, ""},
        {"a part too thin for a pixel", {1439.9, 0, 1000, 100}, 10, 1, "1: 0,100 999.9x100 -> 0,0 10x1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(macos::displayParts(c.area, c.width, c.height, displays)), c.expected) << c.what;
}

TEST(MacosDisplayParts, PartsCoverTheImageWithoutGapOrOverlap)
{
    // Three displays side by side at awkward positions, scaled by an awkward factor.
    const std::vector<Rect> displays{{0, 0, 1001, 700}, {1001, 0, 999, 700}, {2000, 0, 777, 700}};
    const auto parts = macos::displayParts({0, 0, 2777, 700}, 1283, 323, displays);
    ASSERT_EQ(parts.size(), 3u);
    int64_t next = 0;
    for (const DisplayPart& p : parts) {
        EXPECT_EQ(p.x, next);
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.height, 323);
        next = p.x + p.width;
    }
    EXPECT_EQ(next, 1283);
}

TEST(MacosDisplayParts, ComposedImageHasEachPartInPlaceAndBlackElsewhere)
{
    platform::Image canvas = macos::blackImage(4, 3);
    platform::Image part{2, 2, std::vector<uint8_t>(2 * 2 * 4, 7)};
    macos::placeImage(canvas, part, 1, 1);
    // Reaching past the right edge: cut off.
    macos::placeImage(canvas, platform::Image{2, 1, std::vector<uint8_t>(2 * 1 * 4, 9)}, 3, 0);
    auto pixel = [&](int x, int y) { return canvas.bgra[(static_cast<size_t>(y) * 4 + static_cast<size_t>(x)) * 4]; };
    auto alpha = [&](int x, int y) { return canvas.bgra[(static_cast<size_t>(y) * 4 + static_cast<size_t>(x)) * 4 + 3]; };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(alpha(0, 0), 255);
    EXPECT_EQ(pixel(1, 1), 7);
    EXPECT_EQ(pixel(2, 2), 7);
    EXPECT_EQ(pixel(3, 1), 0);
    EXPECT_EQ(pixel(3, 0), 9);
    EXPECT_EQ(pixel(2, 0), 0);
    EXPECT_EQ(canvas.bgra.size(), 4u * 3u * 4u);
}
