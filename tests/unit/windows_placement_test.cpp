#include "windows/placement.h"
#include "windows_desktop.h"

#include <string>
#include <vector>

using namespace windowtest;
using platform::Screen;

namespace {

class Placement : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        windows::savedFrames().clear();
    }
};

// The frame the desktop shows for the window now.
Rect frameOf(uint32_t id)
{
    for (const auto* list : {&sim::desktop().windowList, &sim::desktop().minimizedWindowList})
        for (const platform::Window& window : **list)
            if (window.id == id) return window.frame;
    ADD_FAILURE() << "no window " << id;
    return {};
}

sim::WindowRules& rules(uint32_t id)
{
    return sim::desktop().windowRules[id];
}

long frameWrites()
{
    const auto& requests = sim::desktop().windowRequests;
    return std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("setFrame", 0) == 0; });
}

}  // namespace

TEST_F(Placement, VisibleAreaPicksTheScreenThatOverlapsMost)
{
    // Primary 1440 × 900 with a menu bar; a second 1920 × 1080 screen to its right whose bottom
    // edge is level with the primary's; a third 1280 × 800 above the primary.
    const Screen primary = laptopScreen();
    const Screen right{{1440, -180, 1920, 1080}, {1440, -150, 1920, 1050}};
    const Screen above{{0, -800, 1280, 800}, {0, -775, 1280, 775}};
    struct Case {
        const char* what;
        Rect window;
        Rect area;
    } cases[] = {
        {"inside the primary", {100, 100, 400, 300}, {0, 25, 1440, 875}},
        {"straddling, mostly on the right screen", {1340, 300, 400, 300}, {1440, -150, 1920, 1050}},
        {"straddling, mostly on the primary", {1140, 300, 400, 300}, {0, 25, 1440, 875}},
        {"equal overlap goes to the earlier screen", {1240, 300, 400, 300}, {0, 25, 1440, 875}},
        {"outside every screen", {-5000, -5000, 100, 100}, {0, 25, 1440, 875}},
        {"on the screen above, negative y", {100, -700, 400, 300}, {0, -775, 1280, 775}},
        {"frame given with negative size", {1740, 600, -400, -300}, {1440, -150, 1920, 1050}},
    };
    auto& d = sim::desktop();
    d.screens = {primary, right, above};
    d.mainScreen = 1;  // the main screen only matters when there is no list to walk
    for (const Case& c : cases) {
        const auto area = windows::visibleArea(c.window);
        ASSERT_TRUE(area) << c.what;
        SCOPED_TRACE(c.what);
        expectFrame(*area, c.area);
    }
    d.screens.clear();
    d.mainScreen.reset();
    EXPECT_FALSE(windows::visibleArea({0, 0, 100, 100}));
}

TEST_F(Placement, FitCentresTheLargestFrameOfTheAspect)
{
    sim::desktop().screens = {laptopScreen()};
    addWindow(8, 50, {100, 100, 400, 300});
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":1.0})"), R"({"ok":true})");
    expectFrame(frameOf(8), {282.5, 25, 875, 875});
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":2})"), R"({"ok":true})");
    expectFrame(frameOf(8), {0, 102.5, 1440, 720});
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":0.25})"), R"({"ok":true})");
    expectFrame(frameOf(8), {610.625, 25, 218.75, 875});
}

TEST_F(Placement, FitRefusesBadArgumentsAndSavesNothing)
{
    sim::desktop().screens = {laptopScreen()};
    addWindow(8, 50, {100, 100, 400, 300});
    for (const char* line : {
             R"({"op":"fit","id":"8","aspect":0})",
             R"({"op":"fit","id":"8","aspect":-1.5})",
             R"({"op":"fit","id":"8","aspect":"1"})",
             R"({"op":"fit","id":"8","aspect":true})",
             R"({"op":"fit","id":"8","aspect":null})",
             R"({"op":"fit","id":"8"})",
             R"({"op":"fit","id":8,"aspect":1})",
             R"({"op":"fit","id":"9","aspect":1})",
             R"({"op":"fit","id":" 8","aspect":1})",
             R"({"op":"fit","aspect":1})",
         }) {
        EXPECT_EQ(request(line), R"({"ok":false})") << line;
    }
    EXPECT_TRUE(windows::savedFrames().empty());
    expectFrame(frameOf(8), {100, 100, 400, 300});
    EXPECT_EQ(frameWrites(), 0);

    // A window its application does not expose or an unreadable frame stops the fit before
    // anything is saved.
    sim::desktop().applications[50].trusted = false;
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":1})"), R"({"ok":false})");
    sim::desktop().applications[50].trusted = true;
    rules(8).unreadableFrames = 1;
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":1})"), R"({"ok":false})");
    EXPECT_TRUE(windows::savedFrames().empty());
}

TEST_F(Placement, SavedFramesFromFitToRestore)
{
    sim::desktop().screens = {laptopScreen()};
    addWindow(8, 50, {100, 100, 400, 300});
    const Rect original{100, 100, 400, 300};

    EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":false})");  // never fitted

    // A fit the window refused entirely saves nothing: restore answers as for a window never
    // fitted, and leaves the window alone.
    rules(8).refuseChanges = 1;
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":1})"), R"({"ok":false})");
    EXPECT_EQ(windows::savedFrames().find(8).has_value(), false);
    EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":false})");
    expectFrame(frameOf(8), original);

    // Later fits keep the first saved frame, refused ones too.
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":1})"), R"({"ok":true})");
    rules(8).refuseChanges = 1;
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":3})"), R"({"ok":false})");
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":2})"), R"({"ok":true})");
    expectFrame(*windows::savedFrames().find(8), original);

    // Without the window's application answering the restore fails and the frame stays saved.
    sim::desktop().applications[50].trusted = false;
    EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":false})");
    sim::desktop().applications[50].trusted = true;
    EXPECT_EQ(windows::savedFrames().find(8).has_value(), true);

    // A restore the window refused keeps the frame for another attempt.
    rules(8).refuseChanges = 1;
    EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":false})");
    EXPECT_EQ(windows::savedFrames().find(8).has_value(), true);
    expectFrame(frameOf(8), {0, 102.5, 1440, 720});

    // A write the desktop placed otherwise (the window keeps a larger minimum) uses the frame up.
    rules(8).minimumSize = platform::Size{500, 300};
    EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":true})");
    EXPECT_EQ(windows::savedFrames().find(8).has_value(), false);
    expectFrame(frameOf(8), {100, 100, 500, 300});
    rules(8).minimumSize.reset();

    // A fresh fit saves the frame it finds; restore brings it back exactly, once.
    EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":1})"), R"({"ok":true})");
    EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":true})");
    expectFrame(frameOf(8), {100, 100, 500, 300});
    EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":false})");
}

TEST_F(Placement, FitWritesNoFrameBelowTheMinimums)
{
    // Visible areas, the window's own minimum, the aspect, and whether
    // the fit goes ahead: the frame must be at least 80 × 60 (the smallest window listed) and
    // at least the window's minimum.
    struct Case {
        const char* name;
        Rect visible;
        std::optional<platform::Size> minimum;
        double aspect;
        bool fits;
    } cases[] = {
        {"an empty area", {0, 900, 1440, 0}, {}, 1, false},
        {"an area lower than the list's minimum", {0, 0, 1440, 59}, {}, 1, false},
        {"exactly the list's minimum height", {0, 0, 120, 60}, {}, 2, true},
        {"an aspect so wide the height drops below it", {0, 25, 1440, 875}, {}, 25, false},
        {"below the window's minimum width", {0, 25, 1440, 875}, platform::Size{500, 300}, 0.5, false},
        {"below the window's minimum height", {0, 400, 1440, 500}, platform::Size{300, 501}, 1, false},
        {"at the window's minimum", {0, 400, 1440, 500}, platform::Size{500, 500}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        windows::savedFrames().clear();
        sim::desktop().screens = {{{0, 0, 1440, 900}, c.visible}};
        addWindow(8, 50, {100, 100, 400, 300});
        rules(8).minimumSize = c.minimum;
        EXPECT_EQ(request(R"({"op":"fit","id":"8","aspect":)" + std::to_string(c.aspect) + "}"),
                  c.fits ? R"({"ok":true})" : R"({"ok":false})");
        EXPECT_EQ(windows::savedFrames().find(8).has_value(), c.fits);
        if (!c.fits) {
            expectFrame(frameOf(8), {100, 100, 400, 300});
            EXPECT_EQ(frameWrites(), 0);
            EXPECT_EQ(request(R"({"op":"restore","id":"8"})"), R"({"ok":false})");
        }
    }
}

TEST_F(Placement, SavedFramesAreKeptPerWindow)
{
    sim::desktop().screens = {laptopScreen()};
    addWindow(1, 50, {10, 10, 200, 200});
    addWindow(2, 50, {30, 30, 300, 300});
    EXPECT_EQ(request(R"({"op":"fit","id":"1","aspect":1})"), R"({"ok":true})");
    EXPECT_EQ(request(R"({"op":"fit","id":"2","aspect":1})"), R"({"ok":true})");
    EXPECT_EQ(request(R"({"op":"restore","id":"2"})"), R"({"ok":true})");
    expectFrame(frameOf(2), {30, 30, 300, 300});
    expectFrame(frameOf(1), {282.5, 25, 875, 875});
    EXPECT_EQ(request(R"({"op":"restore","id":"1"})"), R"({"ok":true})");
    expectFrame(frameOf(1), {10, 10, 200, 200});
}

TEST_F(Placement, ActivateBringsTheApplicationAndTheWindowForward)
{
    auto& d = sim::desktop();
    addWindow(1, 50, {0, 0, 200, 200});
    addWindow(2, 60, {0, 0, 200, 200});
    d.focusedWindow = 1;

    EXPECT_EQ(request(R"({"op":"activate","id":"2"})"), R"({"ok":true})");
    EXPECT_EQ(d.activated, std::vector<int32_t>{60});
    EXPECT_EQ(windows::listWindows().front().id, 2u);
    EXPECT_EQ(platform::focusedWindow(), 2u);

    // An application that hides the window from the agent is still brought forward.
    d.applications[50].trusted = false;
    EXPECT_EQ(request(R"({"op":"activate","id":"1"})"), R"({"ok":true})");
    EXPECT_EQ(d.activated, (std::vector<int32_t>{60, 50}));
    EXPECT_EQ(windows::listWindows().front().id, 2u);

    // A process that has gone: nothing is touched.
    d.windowRequests.clear();
    d.applications[50].running = false;
    EXPECT_EQ(request(R"({"op":"activate","id":"1"})"), R"({"ok":false})");
    EXPECT_TRUE(d.windowRequests.empty());
    EXPECT_EQ(d.activated, (std::vector<int32_t>{60, 50}));

    for (const char* line : {R"({"op":"activate","id":2})", R"({"op":"activate","id":"3"})",
                             R"({"op":"activate"})", R"({"op":"activate","id":"0x2"})"})
        EXPECT_EQ(request(line), R"({"ok":false})") << line;
}

// A minimised window of the detailed list: plain "activate" keeps refusing its id; with
// "unminimize" it comes back on screen, in front, and every failure says why.
TEST_F(Placement, ActivateWithUnminimizeBringsBackAMinimisedWindow)
{
    auto& d = sim::desktop();
    addWindow(1, 50, {0, 0, 200, 200});
    const auto minimise = [&](uint32_t id, int32_t pid) {
        addWindow(id, pid, {10, 10, 300, 200});
        minimiseWindow(id);
    };
    minimise(2, 60);
    // A minimised window cannot keep the focus.
    d.focusedWindow = 2;
    EXPECT_FALSE(platform::focusedWindow());

    EXPECT_EQ(request(R"({"op":"activate","id":"2"})"), R"({"ok":false})");
    EXPECT_EQ(request(R"({"op":"activate","id":"2","unminimize":false})"), R"({"ok":false})");
    EXPECT_EQ(request(R"({"op":"activate","id":"2","unminimize":true})"), R"({"ok":true})");
    EXPECT_EQ(windows::listWindows().front().id, 2u);
    EXPECT_EQ(platform::focusedWindow(), 2u);
    EXPECT_TRUE(d.minimizedWindowList->empty());
    // A window on screen is activated as ever.
    EXPECT_EQ(request(R"({"op":"activate","id":"1","unminimize":true})"), R"({"ok":true})");
    EXPECT_EQ(windows::listWindows().front().id, 1u);

    // An application that hides its windows from accessibility cannot be asked to bring one back.
    minimise(3, 70);
    d.applications[70].trusted = false;
    EXPECT_EQ(request(R"({"op":"activate","id":"3","unminimize":true})"),
              R"({"error":"window 3 stayed minimized","ok":false})");
    d.applications[70].running = false;
    EXPECT_EQ(request(R"({"op":"activate","id":"3","unminimize":true})"),
              R"({"error":"the application of window 3 is not running","ok":false})");
    EXPECT_EQ(request(R"({"op":"activate","id":"4","unminimize":true})"), R"({"error":"no window 4","ok":false})");
    EXPECT_EQ(request(R"({"op":"activate","id":4,"unminimize":true})"), R"({"error":"id is required","ok":false})");
    d.unavailable = "no X display";
    EXPECT_EQ(request(R"({"op":"activate","id":"2","unminimize":true})"), R"({"error":"no X display","ok":false})");
}
