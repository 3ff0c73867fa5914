#include "input_fixture.h"

using Kind = sim::PostedEvent::Kind;

// At the end of serving, what requests left held is let go through the ordinary events: each
// held button's release at the pointer, then each held modifier's key-up, with the flags
// dropping as they go; nothing else is posted, and nothing at all when nothing is held.
TEST_F(InputTest, ReleaseHeldLetsGoOfHeldButtonsAndModifiersOnly)
{
    oneScreen(800, 600);
    desk().pointer = {30, 40};
    input::releaseHeld();
    EXPECT_TRUE(takePosted().empty());

    input::key("ctrl", true);
    input::key("shift", true);
    input::key("x", true);  // a plain key is not tracked as held, and stays as it is
    input::mouseButton("right", true);
    input::mouseButton("left", true);
    input::mouseButton("left", false);
    input::key("volumeup", true);
    takePosted();

    input::releaseHeld();
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].kind, Kind::mouse);
    EXPECT_EQ(posted[0].type, platform::kCGEventRightMouseUp);
    EXPECT_EQ(posted[0].position.x, 30);
    EXPECT_EQ(posted[0].position.y, 40);
    EXPECT_EQ(posted[0].flags, 0x60000u);
    EXPECT_EQ(posted[1].kind, Kind::keyboard);
    EXPECT_EQ(posted[1].virtualKey, 56);  // shift
    EXPECT_FALSE(posted[1].keyDown);
    EXPECT_EQ(posted[1].flags, 0x40000u);
    EXPECT_EQ(posted[2].virtualKey, 59);  // ctrl
    EXPECT_FALSE(posted[2].keyDown);
    EXPECT_EQ(posted[2].flags, 0u);
    EXPECT_EQ(input::eventFlags, 0u);
    EXPECT_TRUE(input::heldButtons.empty());

    input::releaseHeld();
    EXPECT_TRUE(takePosted().empty());
}
