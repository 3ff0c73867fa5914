#include "input_fixture.h"

using Kind = sim::InputEvent::Kind;

// At the end of serving, what requests left held is let go through the ordinary events: each
// held button's release at the pointer, then every held key (plain, media or modifier) in the
// reverse order of the presses, with the flags dropping as they go; keys already released are
// left alone, and nothing at all is posted when nothing is held.
TEST_F(InputTest, ReleaseHeldLetsGoOfEveryHeldButtonAndKey)
{
    oneScreen(800, 600);
    desk().pointer = {30, 40};
    input::releaseHeld();
    EXPECT_TRUE(takePosted().empty());

    input::key("ctrl", true);
    input::key("shift", true);
    input::key("x", true);
    input::key("enter", true);
    input::key("enter", false);
    input::key("alt", true);
    input::key("alt", false);
    (void)input::mouseButton("right", true);
    (void)input::mouseButton("left", true);
    (void)input::mouseButton("left", false);
    input::key("volumeup", true);
    input::key("x", true);  // pressed again: still released once
    input::key("Enter", true);  // no such key: nothing held
    takePosted();

    input::releaseHeld();
    const auto posted = takePosted();
    // What the platform keeps of typed text goes too, every time.
    EXPECT_EQ(desk().typedTextForgotten, 2);
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0].kind, Kind::button);
    EXPECT_EQ(posted[0].button, platform::Button::right);
    EXPECT_FALSE(posted[0].down);
    EXPECT_EQ(posted[0].position.x, 30);
    EXPECT_EQ(posted[0].position.y, 40);
    EXPECT_EQ(posted[0].modifiers, ctrl | shift);
    EXPECT_EQ(posted[1].name, "x");
    EXPECT_FALSE(posted[1].down);
    EXPECT_EQ(posted[1].modifiers, ctrl | shift);
    EXPECT_EQ(posted[2].kind, Kind::media);  // volumeup, let go
    EXPECT_EQ(posted[2].name, "volumeup");
    EXPECT_FALSE(posted[2].down);
    EXPECT_EQ(posted[3].kind, Kind::key);
    EXPECT_EQ(posted[3].name, "shift");
    EXPECT_FALSE(posted[3].down);
    EXPECT_EQ(posted[3].modifiers, ctrl);
    EXPECT_EQ(posted[4].name, "ctrl");
    EXPECT_FALSE(posted[4].down);
    EXPECT_EQ(posted[4].modifiers, noModifiers);
    EXPECT_EQ(held().modifiers, noModifiers);
    EXPECT_TRUE(held().heldButtons.empty());
    EXPECT_TRUE(held().heldKeys.empty());
    // The desktop holds nothing either.
    EXPECT_TRUE(desk().buttonsDown.empty());
    EXPECT_TRUE(desk().keysDown.empty());

    input::releaseHeld();
    EXPECT_TRUE(takePosted().empty());
}
