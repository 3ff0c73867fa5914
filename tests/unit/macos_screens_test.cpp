// The macOS back end's screens in the seam's global top-left points: AppKit's bottom-left frames
// flipped, and the margins of the menu bar and the Dock.
#include "platform/macos/screen_rules.h"

#include <gtest/gtest.h>

using platform::Rect;

static void expectRect(const Rect& got, const Rect& expected)
{
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
}

TEST(MacosScreens, AppKitFramesFlipAboutTheMainScreensHeight)
{
    // A 1440 × 900 main screen; AppKit's frames of it and of screens beside, above and below it.
    struct Case {
        const char* what;
        Rect appKit;
        Rect global;
    } cases[] = {
        {"the main screen", {0, 0, 1440, 900}, {0, 0, 1440, 900}},
        {"its area below a 25-point menu bar", {0, 0, 1440, 875}, {0, 25, 1440, 875}},
        {"a taller screen to the right, bottoms level", {1440, 0, 1920, 1080}, {1440, -180, 1920, 1080}},
        {"a screen above", {0, 900, 1280, 800}, {0, -800, 1280, 800}},
        {"a screen below, to the left", {-1000, -768, 1024, 768}, {-1000, 900, 1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRect(macos::fromBottomLeft(c.appKit, 900), c.global);
    }
}

TEST(MacosScreens, VisibleAreaIsTheFrameLessTheMarginsAppKitReports)
{
    // The display's frame in global points, and AppKit's frame and visible frame of it.
    const Rect frame{1440, -180, 1920, 1080};
    const Rect appKit{1440, 0, 1920, 1080};
    struct Case {
        const char* what;
        Rect appKitVisible;
        Rect expected;
    } cases[] = {
        {"nothing taken", {1440, 0, 1920, 1080}, {1440, -180, 1920, 1080}},
        {"a menu bar on top", {1440, 0, 1920, 1055}, {1440, -155, 1920, 1055}},
        {"a Dock at the bottom", {1440, 70, 1920, 1010}, {1440, -180, 1920, 1010}},
        {"a menu bar and a Dock at the bottom", {1440, 70, 1920, 985}, {1440, -155, 1920, 985}},
        {"a Dock on the left", {1500, 0, 1860, 1055}, {1500, -155, 1860, 1055}},
        {"a Dock on the right", {1440, 0, 1860, 1055}, {1440, -155, 1860, 1055}},
        // A visible frame reaching past the frame takes nothing away and adds nothing.
        {"a visible frame larger than the frame", {1400, -10, 2000, 1100}, {1440, -180, 1920, 1080}},
        {"a visible frame with nothing in it", {1440, 1080, 1920, 0}, {1440, -180, 1920, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRect(macos::visibleArea(frame, appKit, c.appKitVisible), c.expected);
    }
}
