// Typed text on a real display: every character arrives exactly and in order, in the probe and
// in a terminal, including characters the keyboard layout lacks.
#include "input_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace input_e2e;

namespace {

// A mix of ASCII, Latin-1, Greek, Cyrillic, CJK, emoji, tabs and line feeds, the same for every
// run; most of it is missing from the US layout.
std::string mixedText(size_t length, uint32_t seed)
{
    const std::u32string pools[] = {
        U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?'\"()[]{}<>/\\|@#$%^&*-_=+~`",
        U"àáâãäåæçèéêëìíîïñòóôõöøùúûüýÿÀÉÑß¿¡«»°±²³µ¶·",
        U"αβγδεζηθικλμνξοπρστυφχψωΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ",
        U"абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
        U"的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多天而能好都然没日于起",
        U"😀😁😂🤣😃😄😅😆😉😊😋😎😍😘🥰😗🙂🤗🤩🤔🤨😐😑😶🙄😏😣😥😮🤐😯😪😫🥱😴😌👍👎👏🙏💪🔥⭐🌍🚀🎉",
        U"\t\n",
    };
    const unsigned weights[] = {5, 2, 2, 2, 3, 2, 1};
    uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::u32string text;
    while (text.size() < length) {
        unsigned pick = next() % 17, pool = 0;
        while (pick >= weights[pool]) pick -= weights[pool++];
        text += pools[pool][next() % pools[pool].size()];
    }
    return utf8(text);
}

std::string textLine(const std::string& text)
{
    return R"({"op":"text","text":)" + jsonString(text) + "}";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A terminal on the display whose shell copies what is typed, unechoed, into a file.
rig::Program terminal(const rig::RigDisplay& display, const std::string& file)
{
    return rig::Program(display, {"xterm", "-u8", "-title", "typing", "-e", "sh", "-c", "stty -echo; exec cat > " + file},
                        {.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}});
}

// Whether the terminal has the focus, waiting for it a while.
bool terminalFocused(const rig::RigDisplay& display)
{
    return rig::waitUntil(
        [&] { return rig::runTool(display, {"xdotool", "getwindowfocus", "getwindowname"}).out == "typing\n"; },
        milliseconds(15000));
}

// Types the text into the terminal writing `file`; returns what the file gained, once it has
// gained as much as was typed or the wait is over.
std::string typedIntoTerminal(rig::Agent& agent, const std::string& file, const std::string& text)
{
    const size_t start = readFile(file).size();
    expectOk(agent, textLine(text));
    rig::waitUntil([&] { return readFile(file).size() >= start + text.size(); }, milliseconds(20000));
    return readFile(file).substr(start);
}

}  // namespace

TEST(InputText, AThousandMixedCharactersArriveExactlyInTheProbe)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "text"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    for (const uint32_t seed : {1u, 2u}) {
        const std::string text = mixedText(1000, seed);
        const size_t from = probe.mark();
        expectOk(agent, textLine(text));
        EXPECT_EQ(waitForText(probe, from, text.size()), text) << "seed " << seed;
    }
    // Nothing is left held: a key typed after the text arrives plain.
    const size_t from = probe.mark();
    expectOk(agent, R"({"op":"key","name":"q","down":true})");
    const Json press = probe.waitForEvent("key_press", milliseconds(5000), from);
    EXPECT_EQ(press["text"].str(), "q");
    EXPECT_EQ(press["mods"].size(), 0u) << press.text();
}

TEST(InputText, AThousandMixedCharactersArriveExactlyInATerminal)
{
    rig::RigDisplay display;
    const std::string file = display.dir() + "/typed.txt";
    rig::Program typing = terminal(display, file);
    ASSERT_TRUE(rig::waitUntil([&] { return std::filesystem::exists(file); }, milliseconds(10000)));
    rig::Agent agent(display);
    // The terminal is ready once it has the focus and a first line gets through.
    ASSERT_TRUE(terminalFocused(display));
    expectOk(agent, textLine("ready\n"));
    ASSERT_TRUE(rig::waitUntil([&] { return readFile(file) == "ready\n"; }, milliseconds(10000)));
    const std::string text = mixedText(1000, 3) + "\n";
    EXPECT_EQ(typedIntoTerminal(agent, file, text), text);
}

TEST(InputText, ControlCharactersAndRunBoundariesSurvive)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "runs"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    // An emoji straddling the 16th unit of a run, upper-case letters that need Shift, and
    // characters outside the layout next to their own upper-case forms.
    const std::string text = "abcdefghijklmnO\U0001F600Z\tÀàЖж\n\U0001F600\U0001F600x";
    const size_t from = probe.mark();
    expectOk(agent, textLine(text));
    EXPECT_EQ(waitForText(probe, from, text.size()), text);
}

// A layout switched while the agent runs: what a terminal receives stays exactly what was sent,
// through several layouts in turn.
TEST(InputText, TextStaysExactWhenTheLayoutChangesUnderTheAgent)
{
    rig::RigDisplay display;
    const std::string file = display.dir() + "/typed.txt";
    rig::Program typing = terminal(display, file);
    ASSERT_TRUE(rig::waitUntil([&] { return std::filesystem::exists(file); }, milliseconds(10000)));
    rig::Agent agent(display);
    ASSERT_TRUE(terminalFocused(display));
    const std::string text = "Hello @ yz [{;:}] é ß Привет\n";
    expectOk(agent, textLine(text));
    ASSERT_TRUE(rig::waitUntil([&] { return readFile(file) == text; }, milliseconds(10000))) << readFile(file);
    for (const char* layout : {"de", "fr", "ru", "us(dvorak)", "jp", "us"}) {
        SCOPED_TRACE(layout);
        rig::tool(display, {"setxkbmap", layout});
        EXPECT_EQ(typedIntoTerminal(agent, file, text), text);
    }
}

// Control characters are characters: none of them turns into a press of the key it names
// (erasing text, closing a dialog), except tab, line feed and carriage return, which X
// applications receive from the Tab and Return keys.
TEST(InputText, ControlCharactersAreNeverPressesOfTheKeysTheyName)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "controls"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    const std::pair<std::string, std::string> cases[] = {
        {"\b", "0x01000008"}, {"\x1b", "0x0100001b"}, {"\x7f", "0x0100007f"}, {"\x01", "0x01000001"},
        {"\t", "Tab"},   {"\n", "Return"},  {"\r", "Return"},
    };
    std::string text;
    for (const auto& [character, keysym] : cases) text += "a" + character;
    const size_t from = probe.mark();
    expectOk(agent, textLine(text));
    rig::waitUntil([&] { return eventsOf(probe, "key_release", from).size() >= 2 * std::size(cases); });
    const auto presses = eventsOf(probe, "key_press", from);
    std::vector<std::string> keysyms;
    for (const Json& press : presses)
        if (press["keysym"].str() != "a" && press["keysym"].str() != "Shift_L") keysyms.push_back(press["keysym"].str());
    std::vector<std::string> expected;
    for (const auto& [character, keysym] : cases) expected.push_back(keysym);
    EXPECT_EQ(keysyms, expected) << probe.logText();
}
