// Named keys, media keys and held modifiers on a real display, judged by what a probe window
// receives.
#include "input_support.h"

#include <optional>

using namespace input_e2e;

namespace {

// Every named key with the keysym a client sees for it.
const std::pair<const char*, const char*> namedKeys[] = {
    {"a", "a"},          {"s", "s"},
    {"d", "d"},          {"f", "f"},
    {"h", "h"},          {"g", "g"},
    {"z", "z"},          {"x", "x"},
    {"c", "c"},          {"v", "v"},
    {"b", "b"},          {"q", "q"},
    {"w", "w"},          {"e", "e"},
    {"r", "r"},          {"y", "y"},
    {"t", "t"},          {"1", "1"},
    {"2", "2"},          {"3", "3"},
    {"4", "4"},          {"6", "6"},
    {"5", "5"},          {"equal", "equal"},
    {"9", "9"},          {"7", "7"},
    {"minus", "minus"},  {"8", "8"},
    {"0", "0"},          {"rbracket", "bracketright"},
    {"o", "o"},          {"u", "u"},
    {"lbracket", "bracketleft"}, {"i", "i"},
    {"p", "p"},          {"enter", "Return"},
    {"l", "l"},          {"j", "j"},
    {"quote", "apostrophe"}, {"k", "k"},
    {"semicolon", "semicolon"}, {"backslash", "backslash"},
    {"comma", "comma"},  {"slash", "slash"},
    {"n", "n"},          {"m", "m"},
    {"period", "period"}, {"tab", "Tab"},
    {"space", "space"},  {"backtick", "grave"},
    {"backspace", "BackSpace"}, {"esc", "Escape"},
    {"meta", "Super_L"}, {"shift", "Shift_L"},
    {"capslock", "Caps_Lock"}, {"alt", "Alt_L"},
    {"ctrl", "Control_L"}, {"f5", "F5"},
    {"f6", "F6"},        {"f7", "F7"},
    {"f3", "F3"},        {"f8", "F8"},
    {"f9", "F9"},        {"f11", "F11"},
    {"f10", "F10"},      {"f12", "F12"},
    {"insert", "Insert"}, {"home", "Home"},
    {"pageup", "Prior"}, {"delete", "Delete"},
    {"f4", "F4"},        {"end", "End"},
    {"f2", "F2"},        {"pagedown", "Next"},
    {"f1", "F1"},        {"left", "Left"},
    {"right", "Right"},  {"down", "Down"},
    {"up", "Up"},
};

std::string keyLine(const std::string& name, bool down)
{
    return R"({"op":"key","name":")" + name + R"(","down":)" + (down ? "true" : "false") + "}";
}

void tap(rig::Agent& agent, const std::string& name)
{
    expectOk(agent, keyLine(name, true));
    expectOk(agent, keyLine(name, false));
}

// The next key press at or after `from` that produced a character.
Json nextTypedPress(rig::Probe& probe, size_t from)
{
    return probe.waitFor([](const Json& e) { return e["event"].str() == "key_press" && !e["text"].str().empty(); },
                         milliseconds(5000), from);
}

}  // namespace

TEST(InputKeys, EveryNamedKeyArrivesAsItsKeysym)
{
    static_assert(std::size(namedKeys) == 79);
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "keys"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    const size_t from = probe.mark();
    for (const auto& [name, keysym] : namedKeys) tap(agent, name);
    rig::waitUntil([&] { return eventsOf(probe, "key_release", from).size() >= std::size(namedKeys); });
    const auto presses = eventsOf(probe, "key_press", from);
    ASSERT_EQ(presses.size(), std::size(namedKeys)) << probe.logText();
    for (size_t i = 0; i < presses.size(); ++i) {
        EXPECT_EQ(presses[i]["keysym"].str(), namedKeys[i].second) << namedKeys[i].first;
        // Each modifier was released again before the next key.
        EXPECT_EQ(presses[i]["mods"].size(), 0u) << namedKeys[i].first;
    }
}

TEST(InputKeys, MediaKeysArriveAsAudioKeysyms)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "media"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    const std::pair<const char*, const char*> media[] = {
        {"volumeup", "XF86AudioRaiseVolume"}, {"volumedown", "XF86AudioLowerVolume"}, {"volumemute", "XF86AudioMute"},
        {"mediaplaypause", "XF86AudioPlay"},  {"medianext", "XF86AudioNext"},         {"mediaprev", "XF86AudioPrev"},
    };
    const size_t from = probe.mark();
    for (const auto& [name, keysym] : media) tap(agent, name);
    rig::waitUntil([&] { return eventsOf(probe, "key_release", from).size() >= std::size(media); });
    const auto presses = eventsOf(probe, "key_press", from);
    ASSERT_EQ(presses.size(), std::size(media)) << probe.logText();
    for (size_t i = 0; i < presses.size(); ++i) EXPECT_EQ(presses[i]["keysym"].str(), media[i].second) << media[i].first;
}

// A held modifier changes later keys and clicks but not typed text, and its release undoes it.
TEST(InputKeys, HeldShiftAndCapsLockApplyToKeysAndClicksButNotText)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "held", .size = "400x300"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    const std::string id = std::to_string(probe.window());
    expectOk(agent, R"({"op":"cursorTo","id":")" + id + R"(","x":0.5,"y":0.5})");

    for (const auto& [modifier, mod] : {std::pair<std::string, std::string>{"shift", "Shift"}, {"capslock", "Lock"}}) {
        SCOPED_TRACE(modifier);
        expectOk(agent, keyLine(modifier, true));
        size_t from = probe.mark();
        tap(agent, "a");
        const Json upper = nextTypedPress(probe, from);
        EXPECT_EQ(upper["text"].str(), "A");
        EXPECT_TRUE(hasMod(upper, mod)) << upper.text();

        from = probe.mark();
        expectOk(agent, R"({"op":"mouseButton","button":"left","down":true})");
        expectOk(agent, R"({"op":"mouseButton","button":"left","down":false})");
        const Json click = probe.waitForEvent("button_press", milliseconds(5000), from);
        EXPECT_TRUE(hasMod(click, mod)) << click.text();

        from = probe.mark();
        expectOk(agent, R"({"op":"text","text":"abc"})");
        EXPECT_EQ(waitForText(probe, from, 3), "abc");
        // Other clients see the modifier held again as soon as the text is typed, and as soon
        // as a media key (sent without it) has gone.
        const int64_t mask = modifier == "shift" ? 0x1 : 0x2;
        EXPECT_EQ(heldInput(display)["state"].integer() & 0xff, mask);
        expectOk(agent, keyLine("volumeup", true));
        EXPECT_EQ(heldInput(display)["state"].integer() & 0xff, mask);
        expectOk(agent, keyLine("volumeup", false));
        EXPECT_EQ(heldInput(display)["state"].integer() & 0xff, mask);

        // Still held after the text.
        from = probe.mark();
        tap(agent, "b");
        EXPECT_EQ(nextTypedPress(probe, from)["text"].str(), "B");

        expectOk(agent, keyLine(modifier, false));
        from = probe.mark();
        tap(agent, "a");
        const Json lower = nextTypedPress(probe, from);
        EXPECT_EQ(lower["text"].str(), "a");
        EXPECT_FALSE(hasMod(lower, mod)) << lower.text();
    }
}

// A named key the layout lacks is bound to a spare keycode, and text typed next leaves that
// binding alone while its key may still be waiting in the client's queue.
TEST(InputKeys, AKeyTheLayoutLacksIsBoundToASpareKeycode)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "spare"});
    probe.waitForEvent("focus_in");
    size_t from = probe.mark();
    rig::tool(display, {"xmodmap", "-e", "keycode 96 = "});
    probe.waitForEvent("keymap", milliseconds(5000), from);
    rig::Agent agent(display);
    from = probe.mark();
    tap(agent, "f12");
    expectOk(agent, R"({"op":"text","text":"Жx"})");
    tap(agent, "f12");
    rig::waitUntil([&] { return eventsOf(probe, "key_release", from).size() >= 4; });
    std::vector<std::string> keysyms;
    for (const Json& press : eventsOf(probe, "key_press", from)) keysyms.push_back(press["keysym"].str());
    EXPECT_EQ(keysyms, (std::vector<std::string>{"F12", "U0416", "x", "F12"})) << probe.logText();
}

// Once the display is gone no event can be made: the replies say so where the requests report
// it, and the agent goes on serving.
TEST(InputKeys, WithoutADisplayRepliesFollowTheRequests)
{
    std::optional<rig::RigDisplay> display(std::in_place);
    rig::Agent agent(*display);
    expectOk(agent, R"({"op":"key","name":"a","down":false})");
    display.reset();
    const std::pair<const char*, const char*> cases[] = {
        {R"({"op":"mouseMove","dx":5})", R"({"ok":true})"},
        {R"({"op":"mouseButton","down":true})", R"({"ok":true})"},
        {R"({"op":"wheel","v":120})", R"({"ok":true})"},
        {R"({"op":"key","name":"a","down":true})", R"({"ok":false})"},
        {R"({"op":"key","name":"volumeup","down":true})", R"({"ok":true})"},
        {R"({"op":"text","text":"abc"})", R"({"ok":true})"},
        {R"({"op":"cursorTo","id":"1","x":0.5,"y":0.5})", R"({"ok":false})"},
    };
    for (const auto& [line, reply] : cases) EXPECT_EQ(agent.request(line), reply) << line;
}

// The layout can change under a running agent: named keys come from the group the keyboard has
// active, a key the layout lacks still takes Shift and Caps Lock, and the agent follows each
// change from its next event on.
TEST(InputKeys, NamedKeysFollowTheActiveLayoutAndItsGroup)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "layouts"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    const auto typed = [&](const std::vector<std::string>& names) {
        const size_t from = probe.mark();
        for (const std::string& name : names) tap(agent, name);
        rig::waitUntil([&] { return eventsOf(probe, "key_release", from).size() >= names.size(); });
        std::string text;
        for (const Json& press : eventsOf(probe, "key_press", from)) text += press["text"].str();
        return text;
    };
    const auto setLayout = [&](const std::vector<std::string>& arguments) {
        const size_t from = probe.mark();
        std::vector<std::string> argv{"setxkbmap"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        rig::tool(display, argv);
        probe.waitForEvent("keymap", milliseconds(5000), from);
    };
    EXPECT_EQ(typed({"z", "y", "2"}), "zy2");

    // German first, US second: z and y swap places between the two.
    setLayout({"-layout", "de,us"});
    EXPECT_EQ(typed({"z", "y", "minus"}), "zy-");
    rig::tool(display, {DESKHAND_PROBE_BINARY, "--lock-group", "1"});
    EXPECT_EQ(typed({"z", "y", "minus", "semicolon"}), "zy-;");
    rig::tool(display, {DESKHAND_PROBE_BINARY, "--lock-group", "0"});
    EXPECT_EQ(typed({"z", "y"}), "zy");

    // Russian has no Latin letters: they go to spare keys, with their capitals on Shift and Lock.
    setLayout({"-layout", "ru"});
    EXPECT_EQ(typed({"a", "q"}), "aq");
    for (const char* modifier : {"shift", "capslock"}) {
        SCOPED_TRACE(modifier);
        expectOk(agent, keyLine(modifier, true));
        EXPECT_EQ(typed({"a", "q", "z", "1"}), std::string("AQZ") + (std::string(modifier) == "shift" ? "!" : "1"));
        expectOk(agent, keyLine(modifier, false));
    }
    EXPECT_EQ(typed({"a", "z"}), "az");
}
