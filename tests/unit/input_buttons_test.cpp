#include "input_fixture.h"

#include <cstdint>
#include <limits>
#include <map>

TEST_F(InputTest, ButtonNamesChooseButtons)
{
    using platform::Button;
    struct Case {
        const char* name;
        bool down;
        Button button;
    } cases[] = {
        {"left", true, Button::left},    {"left", false, Button::left},   {"right", true, Button::right},
        {"right", false, Button::right}, {"middle", true, Button::middle}, {"middle", false, Button::middle},
        {"Left", true, Button::left},    {"", false, Button::left},
    };
    desk().pointer = {12.5, 7.25};
    held().modifiers = shift | meta;
    for (const Case& c : cases) {
        (void)input::mouseButton(c.name, c.down);
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].kind, sim::InputEvent::Kind::button);
        EXPECT_EQ(posted[0].button, c.button) << c.name << c.down;
        EXPECT_EQ(posted[0].down, c.down) << c.name << c.down;
        EXPECT_EQ(posted[0].position.x, 12.5);
        EXPECT_EQ(posted[0].position.y, 7.25);
        EXPECT_EQ(posted[0].modifiers, shift | meta);
    }
    // "Left" is held under its own name, and it does not make a later move a drag.
    EXPECT_EQ(held().heldButtons, (std::set<std::string>{"Left"}));
    // The desktop's left button went up with the release under the empty name.
    EXPECT_TRUE(desk().buttonsDown.empty());
    oneScreen(100, 100);
    (void)input::moveMouse(1, 0);
    const auto move = takePosted().at(0);
    EXPECT_FALSE(move.held.left || move.held.right || move.held.middle);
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
        (void)input::mouseButton(s.name, s.down);
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].clickCount, s.clickState) << "step " << index;
        ++index;
    }
    EXPECT_EQ(held().heldButtons, (std::set<std::string>{"left", "right"}));
    EXPECT_EQ(desk().buttonsDown, (std::map<platform::Button, int64_t>{{platform::Button::left, 1}, {platform::Button::right, 2}}));
}

TEST_F(InputTest, ClickIntervalIsReadAtEachPress)
{
    desk().uptime = 10;
    (void)input::mouseButton("left", true);
    desk().uptime = 10.75;
    desk().doubleClickInterval = 1.0;
    (void)input::mouseButton("left", true);
    const auto posted = takePosted();
    EXPECT_EQ(posted.at(1).clickCount, 2);
}

TEST_F(InputTest, FailedButtonEventKeepsTheHeldNameButCountsNothing)
{
    desk().failEventCreation = true;
    EXPECT_FALSE(input::mouseButton("left", true));
    EXPECT_EQ(held().heldButtons.count("left"), 1u);
    EXPECT_TRUE(held().clicks.empty());
    desk().failEventCreation = false;
    EXPECT_TRUE(input::mouseButton("left", true));
    EXPECT_EQ(takePosted().at(0).clickCount, 1);
}

TEST_F(InputTest, WheelAmountsGoInTheControllersUnitsWithTheHeldModifiers)
{
    struct Case {
        int64_t v, h;
    } cases[] = {{120, 0}, {3, 0}, {-120, 240}, {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}};
    held().modifiers = ctrl;
    for (const Case& c : cases) {
        EXPECT_TRUE(input::wheel(c.v, c.h));
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].kind, sim::InputEvent::Kind::wheel);
        EXPECT_EQ(posted[0].vertical, c.v);
        EXPECT_EQ(posted[0].horizontal, c.h);
        EXPECT_EQ(posted[0].modifiers, ctrl);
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
    EXPECT_EQ(posted[1].button, platform::Button::left);
    EXPECT_FALSE(posted[1].down);
    EXPECT_EQ(posted[3].vertical, 0);
    EXPECT_EQ(posted[3].horizontal, 0);
    EXPECT_EQ(posted[4].vertical, 0);
    EXPECT_EQ(desk().flushes, 5);
    desk().failEventCreation = true;
    EXPECT_EQ(request(R"({"op":"wheel","v":120})"), R"({"ok":true})");
    EXPECT_EQ(request(R"({"op":"mouseButton","down":true})"), R"({"ok":true})");
}
