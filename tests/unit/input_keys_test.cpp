#include "input_fixture.h"

#include <cstdint>

using Kind = sim::InputEvent::Kind;

TEST_F(InputTest, KeyNamesAreTheAgentsOwn)
{
    for (const char* name : {"a", "b", "enter", "esc", "f4", "up", "delete", "backspace", "shift", "capslock"})
        EXPECT_TRUE(input::isKeyName(name)) << name;
    for (const char* missing : {"Shift", "F1", " a", "", "volumeup", "kp1"}) EXPECT_FALSE(input::isKeyName(missing)) << missing;
    EXPECT_EQ(input::modifierOf("capslock"), platform::Modifier::capsLock);
    EXPECT_EQ(input::modifierOf("meta"), platform::Modifier::meta);
    EXPECT_FALSE(input::modifierOf("a"));
    EXPECT_TRUE(input::isMediaKey("mediaprev"));
    EXPECT_FALSE(input::isMediaKey("mute"));
    for (platform::Modifier m : platform::allModifiers) EXPECT_EQ(input::modifierOf(input::modifierName(m)), m);
}

TEST_F(InputTest, ModifiersAreHeldThroughPressesAndReleases)
{
    struct Step {
        const char* name;
        bool down;
        platform::Modifiers modifiers;  // held afterwards, and what the event carried
    } steps[] = {
        {"shift", true, shift},
        {"a", true, shift},
        {"a", false, shift},
        {"ctrl", true, shift | ctrl},
        {"alt", true, shift | ctrl | alt},
        {"meta", true, shift | ctrl | alt | meta},
        {"shift", false, ctrl | alt | meta},
        {"capslock", true, ctrl | alt | meta | capsLock},
        {"f1", true, ctrl | alt | meta | capsLock},
        {"shift", false, ctrl | alt | meta | capsLock},
        {"ctrl", false, alt | meta | capsLock},
        {"capslock", false, alt | meta},
        {"alt", false, meta},
        {"meta", false, noModifiers},
        {"enter", false, noModifiers},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(input::key(s.name, s.down)) << s.name;
        EXPECT_EQ(held().modifiers, s.modifiers) << s.name << s.down;
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].kind, Kind::key);
        EXPECT_EQ(posted[0].name, s.name);
        EXPECT_EQ(posted[0].down, s.down) << s.name;
        EXPECT_EQ(posted[0].modifiers, s.modifiers) << s.name << s.down;
    }
    // The desktop holds exactly what is still down.
    EXPECT_EQ(desk().keysDown, (std::vector<std::string>{"f1"}));
}

TEST_F(InputTest, ModifierChangeStaysWhenNoEventCanBeMade)
{
    desk().failEventCreation = true;
    EXPECT_FALSE(input::key("shift", true));
    EXPECT_EQ(held().modifiers, shift);
    desk().failEventCreation = false;
    // Held modifiers reach button and wheel events too.
    (void)input::mouseButton("left", true);
    (void)input::wheel(120, 0);
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& event : posted) EXPECT_EQ(event.modifiers, shift);
}

TEST_F(InputTest, MediaKeysGoWithoutHeldModifiersAndAreAlwaysDone)
{
    input::key("shift", true);
    takePosted();
    for (const char* name : {"volumeup", "volumedown", "volumemute", "mediaplaypause", "medianext", "mediaprev"}) {
        for (const bool down : {true, false}) {
            EXPECT_TRUE(input::key(name, down));
            const auto posted = takePosted();
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].kind, Kind::media);
            EXPECT_EQ(posted[0].name, name);
            EXPECT_EQ(posted[0].down, down);
            EXPECT_EQ(posted[0].modifiers, noModifiers);
        }
    }
    EXPECT_EQ(held().modifiers, shift);
    // No event can be made: still done, and held until released.
    desk().failEventCreation = true;
    EXPECT_TRUE(input::key("volumemute", true));
    EXPECT_EQ(held().heldKeys, (std::vector<std::string>{"shift", "volumemute"}));
}

TEST_F(InputTest, KeyRequestsReplyWithTheResult)
{
    EXPECT_EQ(request(R"({"op":"key","name":"enter"})"), R"({"ok":true})");
    EXPECT_EQ(takePosted().at(0).down, false);
    for (const char* line : {R"({"op":"key"})", R"({"op":"key","name":"Shift","down":true})",
                             R"({"op":"key","name":"F1","down":true})"})
        EXPECT_EQ(request(line), R"({"ok":false})") << line;
    EXPECT_TRUE(desk().posted.empty());
    EXPECT_EQ(held().modifiers, noModifiers);
    EXPECT_EQ(request(R"({"op":"key","name":"shift","down":"true"})"), R"({"ok":true})");
    EXPECT_EQ(held().modifiers, noModifiers);
    EXPECT_EQ(desk().flushes, 5);
}
