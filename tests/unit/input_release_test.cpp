#include "input_fixture.h"

using Kind = sim::PostedEvent::Kind;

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
    input::mouseButton("right", true);
    input::mouseButton("left", true);
    input::mouseButton("left", false);
    input::key("volumeup", true);
    input::key("x", true);  // pressed again: still released once
    input::key("Enter", true);  // no such key: nothing held
    takePosted();

    input::releaseHeld();
    const auto posted = takePosted();
    // What the platform keeps of typed text goes too, every time.
    EXPECT_EQ(desk().typedTextForgotten, 2);
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0].kind, Kind::mouse);
    EXPECT_EQ(posted[0].type, platform::kCGEventRightMouseUp);
    EXPECT_EQ(posted[0].position.x, 30);
    EXPECT_EQ(posted[0].position.y, 40);
    EXPECT_EQ(posted[0].flags, 0x60000u);
    EXPECT_EQ(posted[1].virtualKey, 7);  // x
    EXPECT_FALSE(posted[1].keyDown);
    EXPECT_EQ(posted[1].flags, 0x60000u);
    EXPECT_EQ(posted[2].kind, Kind::systemDefined);  // volumeup, let go
    EXPECT_EQ(posted[2].data1, 0xb00);
    EXPECT_EQ(posted[3].kind, Kind::keyboard);
    EXPECT_EQ(posted[3].virtualKey, 56);  // shift
    EXPECT_FALSE(posted[3].keyDown);
    EXPECT_EQ(posted[3].flags, 0x40000u);
    EXPECT_EQ(posted[4].virtualKey, 59);  // ctrl
    EXPECT_FALSE(posted[4].keyDown);
    EXPECT_EQ(posted[4].flags, 0u);
    EXPECT_EQ(input::eventFlags, 0u);
    EXPECT_TRUE(input::heldButtons.empty());
    EXPECT_TRUE(input::heldKeys.empty());

    input::releaseHeld();
    EXPECT_TRUE(takePosted().empty());
}
