#include "input_fixture.h"

#include <cstdint>
#include <limits>

TEST_F(InputTest, ButtonNamesChooseEventTypesAndButtons)
{
    struct Case {
        const char* name;
        bool down;
        int type;
        int button;
    } cases[] = {
        {"left", true, platform::kCGEventLeftMouseDown, platform::kCGMouseButtonLeft},
        {"left", false, platform::kCGEventLeftMouseUp, platform::kCGMouseButtonLeft},
        {"right", true, platform::kCGEventRightMouseDown, platform::kCGMouseButtonRight},
        {"right", false, platform::kCGEventRightMouseUp, platform::kCGMouseButtonRight},
        {"middle", true, platform::kCGEventOtherMouseDown, platform::kCGMouseButtonCenter},
        {"middle", false, platform::kCGEventOtherMouseUp, platform::kCGMouseButtonCenter},
        {"Left", true, platform::kCGEventLeftMouseDown, platform::kCGMouseButtonLeft},
        {"", false, platform::kCGEventLeftMouseUp, platform::kCGMouseButtonLeft},
    };
    desk().pointer = {12.5, 7.25};
    input::eventFlags = input::kCGEventFlagMaskShift | input::kCGEventFlagMaskCommand;
    for (const Case& c : cases) {
        input::mouseButton(c.name, c.down);
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].type, c.type) << c.name << c.down;
        EXPECT_EQ(posted[0].button, c.button) << c.name << c.down;
        EXPECT_EQ(posted[0].position.x, 12.5);
        EXPECT_EQ(posted[0].position.y, 7.25);
        EXPECT_EQ(posted[0].flags, input::kCGEventFlagMaskShift | input::kCGEventFlagMaskCommand);
    }
    // "Left" is held under its own name, and it does not make a later move a drag.
    EXPECT_EQ(input::heldButtons, (std::set<std::string>{"Left"}));
    input::moveMouse(1, 0);
    EXPECT_EQ(takePosted().at(0).type, platform::kCGEventMouseMoved);
}

TEST_F(InputTest, ClickCountsFollowTheDoubleClickIntervalPerName)
{
    struct Step {
        double advance;  // seconds since the previous step
        const char* name;
        bool down;
        int64_t clickState;
    } steps[] = {
        {0, "left", true, 1},
        {0.125, "left", false, 1},
        {0.125, "left", true, 2},
        {0.125, "left", false, 2},
        {0.25, "left", true, 3},
        // Another name runs its own series, and does not break this one.
        {0.125, "right", true, 1},
        {0.125, "left", true, 4},
        {0, "left", false, 4},
        // Exactly the interval after the previous press: a new series.
        {0.5, "left", true, 1},
        {0.375, "left", true, 2},
        {0.625, "left", true, 1},
        // A release with no press of its name carries 1.
        {0, "middle", false, 1},
        // A press without a release still counts on.
        {0.125, "right", true, 1},
        {0.125, "right", true, 2},
    };
    desk().uptime = 1000;
    desk().doubleClickInterval = 0.5;
    int index = 0;
    for (const Step& s : steps) {
        desk().uptime += s.advance;
        input::mouseButton(s.name, s.down);
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].fields.at(platform::kCGMouseEventClickState), s.clickState) << "step " << index;
        ++index;
    }
    EXPECT_EQ(input::heldButtons, (std::set<std::string>{"left", "right"}));
}

TEST_F(InputTest, ClickIntervalIsReadAtEachPress)
{
    desk().uptime = 10;
    input::mouseButton("left", true);
    desk().uptime = 10.75;
    desk().doubleClickInterval = 1.0;
    input::mouseButton("left", true);
    const auto posted = takePosted();
    EXPECT_EQ(posted.at(1).fields.at(platform::kCGMouseEventClickState), 2);
}

TEST_F(InputTest, FailedButtonEventKeepsTheHeldNameButCountsNothing)
{
    desk().failEventCreation = true;
    input::mouseButton("left", true);
    EXPECT_EQ(input::heldButtons.count("left"), 1u);
    EXPECT_TRUE(input::clickCounts.empty());
    desk().failEventCreation = false;
    input::mouseButton("left", true);
    EXPECT_EQ(takePosted().at(0).fields.at(platform::kCGMouseEventClickState), 1);
}

TEST_F(InputTest, WheelAmountsAreScaledToPixels)
{
    constexpr int32_t max32 = std::numeric_limits<int32_t>::max(), min32 = std::numeric_limits<int32_t>::min();
    struct Case {
        int64_t v, h;
        int32_t vertical, horizontal;
    } cases[] = {
        {120, 0, 40, 0},     {3, 0, 1, 0},          {1, 2, 0, 0},           {100, 0, 33, 0},
        {121, 0, 40, 0},     {-3, 0, -1, 0},        {-120, 0, -40, 0},      {360, 0, 120, 0},
        {120, -240, 40, -80}, {6442450943, -6442450946, 2147483647, -2147483648},
        {6442450944, -6442450947, max32, min32},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), max32, min32},
    };
    input::eventFlags = input::kCGEventFlagMaskControl;
    for (const Case& c : cases) {
        input::wheel(c.v, c.h);
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].kind, sim::PostedEvent::Kind::scrollWheel);
        EXPECT_EQ(posted[0].wheelVertical, c.vertical) << c.v;
        EXPECT_EQ(posted[0].wheelHorizontal, c.horizontal) << c.h;
        EXPECT_EQ(posted[0].flags, input::kCGEventFlagMaskControl);
    }
}

TEST_F(InputTest, ButtonAndWheelRequestsAlwaysSucceed)
{
    for (const char* line : {
             R"({"op":"mouseButton"})",
             R"({"op":"mouseButton","button":7,"down":"true"})",
             R"({"op":"wheel"})",
             R"({"op":"wheel","v":1.5,"h":"3"})",
             R"({"op":"wheel","v":1e300})",
         })
        EXPECT_EQ(request(line), R"({"ok":true})") << line;
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[1].type, platform::kCGEventLeftMouseUp);
    EXPECT_EQ(posted[3].wheelVertical, 0);
    EXPECT_EQ(posted[4].wheelVertical, 0);
    EXPECT_EQ(desk().flushes, 5);
    desk().failEventCreation = true;
    EXPECT_EQ(request(R"({"op":"wheel","v":120})"), R"({"ok":true})");
    EXPECT_EQ(request(R"({"op":"mouseButton","down":true})"), R"({"ok":true})");
}
