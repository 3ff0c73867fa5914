#include "input_fixture.h"

#include <cstdint>

using Kind = sim::PostedEvent::Kind;

TEST_F(InputTest, KeyTablesHoldTheirRowsExactly)
{
    EXPECT_EQ(input::keyCode("a"), 0);
    EXPECT_EQ(input::keyCode("b"), 11);
    EXPECT_EQ(input::keyCode("enter"), 36);
    EXPECT_EQ(input::keyCode("esc"), 53);
    EXPECT_EQ(input::keyCode("f4"), 118);
    EXPECT_EQ(input::keyCode("up"), 126);
    EXPECT_EQ(input::keyCode("delete"), 117);
    EXPECT_EQ(input::keyCode("backspace"), 51);
    for (const char* missing : {"Shift", "F1", " a", "", "volumeup", "kp1"}) EXPECT_FALSE(input::keyCode(missing)) << missing;
    EXPECT_EQ(input::modifierFlag("capslock"), 0x10000u);
    EXPECT_EQ(input::modifierFlag("meta"), 0x100000u);
    EXPECT_FALSE(input::modifierFlag("a"));
    EXPECT_EQ(input::mediaKey("mediaprev"), 18);
    EXPECT_FALSE(input::mediaKey("mute"));
}

TEST_F(InputTest, ModifiersAreHeldThroughPressesAndReleases)
{
    struct Step {
        const char* name;
        bool down;
        uint16_t code;
        uint64_t flags;  // eventFlags afterwards, and what the event carried
    } steps[] = {
        {"shift", true, 56, 0x20000},
        {"a", true, 0, 0x20000},
        {"a", false, 0, 0x20000},
        {"ctrl", true, 59, 0x60000},
        {"alt", true, 58, 0xE0000},
        {"meta", true, 55, 0x1E0000},
        {"shift", false, 56, 0x1C0000},
        {"capslock", true, 57, 0x1D0000},
        {"f1", true, 122, 0x1D0000},
        {"shift", false, 56, 0x1D0000},
        {"ctrl", false, 59, 0x190000},
        {"capslock", false, 57, 0x180000},
        {"alt", false, 58, 0x100000},
        {"meta", false, 55, 0},
        {"enter", false, 36, 0},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(input::key(s.name, s.down)) << s.name;
        EXPECT_EQ(input::eventFlags, s.flags) << s.name << s.down;
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].kind, Kind::keyboard);
        EXPECT_EQ(posted[0].virtualKey, s.code) << s.name;
        EXPECT_EQ(posted[0].keyDown, s.down) << s.name;
        EXPECT_EQ(posted[0].flags, s.flags) << s.name << s.down;
    }
}

TEST_F(InputTest, ModifierChangeStaysWhenNoEventCanBeMade)
{
    desk().failEventCreation = true;
    EXPECT_FALSE(input::key("shift", true));
    EXPECT_EQ(input::eventFlags, input::kCGEventFlagMaskShift);
    desk().failEventCreation = false;
    // Held flags reach button and wheel events too.
    input::mouseButton("left", true);
    input::wheel(120, 0);
    for (const auto& event : takePosted()) EXPECT_EQ(event.flags, input::kCGEventFlagMaskShift);
}

TEST_F(InputTest, MediaKeysAreSystemDefinedEventsWithoutHeldFlags)
{
    struct Case {
        const char* name;
        bool down;
        int64_t data1;
    } cases[] = {
        {"volumeup", true, 0xa00},        {"volumeup", false, 0xb00},
        {"volumedown", true, 0x10a00},    {"volumemute", true, 0x70a00},
        {"mediaplaypause", true, 0x100a00}, {"mediaplaypause", false, 0x100b00},
        {"medianext", false, 0x110b00},   {"mediaprev", true, 0x120a00},
    };
    input::key("shift", true);
    takePosted();
    for (const Case& c : cases) {
        EXPECT_TRUE(input::key(c.name, c.down));
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].kind, Kind::systemDefined);
        EXPECT_EQ(posted[0].data1, c.data1) << c.name;
        EXPECT_EQ(posted[0].modifierFlags, c.down ? 0xa00u : 0xb00u);
        EXPECT_EQ(posted[0].subtype, 8);
        EXPECT_EQ(posted[0].data2, -1);
        EXPECT_EQ(posted[0].flags, 0u);
        EXPECT_FALSE(posted[0].hadSource);
    }
    EXPECT_EQ(input::eventFlags, input::kCGEventFlagMaskShift);
    // No event can be made: still handled.
    desk().failEventCreation = true;
    EXPECT_TRUE(input::key("volumemute", true));
}

TEST_F(InputTest, KeyRequestsReplyWithTheResult)
{
    EXPECT_EQ(request(R"({"op":"key","name":"enter"})"), R"({"ok":true})");
    EXPECT_EQ(takePosted().at(0).keyDown, false);
    for (const char* line : {R"({"op":"key"})", R"({"op":"key","name":"Shift","down":true})",
                             R"({"op":"key","name":"F1","down":true})"})
        EXPECT_EQ(request(line), R"({"ok":false})") << line;
    EXPECT_TRUE(desk().posted.empty());
    EXPECT_EQ(input::eventFlags, 0u);
    EXPECT_EQ(request(R"({"op":"key","name":"shift","down":"true"})"), R"({"ok":true})");
    EXPECT_EQ(input::eventFlags, 0u);
    EXPECT_EQ(desk().flushes, 5);
}
