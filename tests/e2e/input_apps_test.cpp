// Typed text in real applications on a loaded machine: a GTK editor, a Qt editor and a terminal
// receive exactly the characters sent, under several keyboard layouts, while another process
// keeps the processors busy and the application is stopped now and then, as on a loaded CI
// machine. What arrived is read from the other side: the file the editor saved, or the one the
// terminal's shell wrote. A layout switched while the agent types either leaves the text exact
// or fails the request with its reason.
#include "input_support.h"

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

using namespace input_e2e;

namespace {

// Pieces of text that stay together: a character with its combining mark, an emoji with its
// skin tone or joined by ZWJ. Every script the layouts lack, and most that one of them has.
const std::vector<std::u32string> pieces[] = {
    {U"a", U"z", U"Q", U"W", U"7", U"0", U".", U",", U";", U"'", U"\"", U"[", U"}", U"@", U"#", U"~", U"`", U"^", U"\\",
     U"|", U"<", U"/", U"?", U"!", U"$", U"%", U"&", U"*", U"(", U"-", U"_", U"=", U"+"},
    {U"à", U"é", U"ü", U"ß", U"ñ", U"ç", U"Ø", U"¿", U"«", U"°", U"²", U"µ", U"¶", U"×", U"÷", U"ÿ", U"Ä", U"È"},
    {U"ж", U"Ж", U"ё", U"щ", U"Я", U"ы", U"д", U"П", U"α", U"Ω", U"λ", U"Σ", U"ψ", U"ς"},
    {U"的", U"是", U"了", U"国", U"乤", U"学", U"日", U"本", U"語", U"한", U"글"},
    {U"😀", U"🚀", U"👍🏽", U"👩🏿", U"👩\u200d💻", U"👨\u200d👩\u200d👧", U"🏳\uFE0F\u200d🌈", U"❤\uFE0F"},
    {U"e\u0301", U"a\u0308", U"n\u0303", U"o\u0302\u0323"},
    {U"ש", U"ל", U"ו", U"ם", U"م", U"ر", U"ح", U"ب", U"ا"},
    {U" ", U"\u00A0", U"\t", U"\n"},
};
const unsigned weights[] = {6, 3, 3, 2, 2, 1, 1, 2};

// About `length` characters drawn from the pieces, the same for a seed. No line starts with
// blank space (an editor's automatic indent would repeat it) and the text ends with a line feed
// (the terminal passes on whole lines).
std::string mixedScript(size_t length, uint32_t seed)
{
    uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::u32string text;
    while (text.size() < length) {
        unsigned pick = next() % 20, pool = 0;
        while (pick >= weights[pool]) pick -= weights[pool++];
        const std::u32string& piece = pieces[pool][next() % pieces[pool].size()];
        const bool lineStart = text.empty() || text.back() == U'\n';
        if (pool == 7 && lineStart) continue;
        text += piece;
    }
    if (text.back() != U'\n') text += U'\n';
    return utf8(text);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string textLine(const std::string& text)
{
    return R"({"op":"text","text":)" + jsonString(text) + "}";
}

// Stops the program's process group for 150 ms in every 400 ms while it lives: an application
// that falls behind the keys sent to it.
class Staller {
public:
    explicit Staller(pid_t group)
        : thread_([this, group] {
              while (!done_) {
                  ::kill(-group, SIGSTOP);
                  std::this_thread::sleep_for(milliseconds(150));
                  ::kill(-group, SIGCONT);
                  std::this_thread::sleep_for(milliseconds(250));
              }
          })
    {
    }
    ~Staller()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct App {
    const char* name;
    bool editor;  // saves with ctrl+s; otherwise a terminal whose shell writes what it reads
    std::vector<std::string> argv;  // the file's path is appended
    const char* windowName;         // xdotool search --name
    // Characters per layout: gedit takes 30–40 ms per key here (it draws the scripts it has no
    // font for with fallback boxes).
    size_t length = 250;
    // Qt's plain-text documents save a no-break space as a space, whatever was typed.
    bool savesNoBreakSpaceAsSpace = false;
};

void PrintTo(const App& app, std::ostream* out)
{
    *out << app.name;
}

const App apps[] = {
    {"mousepad", true, {"mousepad"}, "typed.txt"},
    {"gedit", true, {"gedit", "--standalone"}, "typed.txt", 100},
    {"featherpad", true, {"featherpad"}, "typed.txt", 250, true},
    {"xterm", false, {"xterm", "-u8", "-title", "typed.txt", "-e", "sh", "-c"}, "typed.txt"},
};

const std::vector<std::vector<std::string>> layouts = {
    {"us"}, {"de"}, {"fr"}, {"ru"}, {"us", "-variant", "intl"},
};

class TypingInApps : public testing::TestWithParam<App> {};

// Under each layout in turn a few hundred mixed-script characters, then a layout switch while a
// request types, then text after it: the file holds exactly what was typed with {"ok":true}.
TEST_P(TypingInApps, ArriveExactlyUnderEveryLayoutWithTheMachineLoaded)
{
    const App& app = GetParam();
    rig::RigDisplay display;
    const std::string file = display.dir() + "/typed.txt";
    std::ofstream(file).close();
    std::vector<std::string> argv = app.argv;
    argv.push_back(app.editor ? file : "stty -echo; exec cat > " + file);
    rig::Program program(display, argv,
                         {.env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "NO_AT_BRIDGE=1"},
                          .desktopSession = true,
                          .log = true,
                          .ownGroup = true});
    ASSERT_TRUE(rig::waitUntil(
        [&] {
            return rig::runTool(display, {"xdotool", "getwindowfocus", "getwindowname"}).out.find(app.windowName) !=
                   std::string::npos;
        },
        milliseconds(60000)))
        << app.name << " did not come up with the focus";
    // Editors draw and settle after they map; the terminal's shell starts after its window.
    std::this_thread::sleep_for(milliseconds(1500));
    rig::Agent agent(display);
    rig::Program busy(display, {"sh", "-c", "while :; do :; done"});

    // The text as the application saves it.
    const auto saved = [&](std::string text) {
        if (!app.savesNoBreakSpaceAsSpace) return text;
        for (size_t at; (at = text.find("\u00A0")) != std::string::npos;) text.replace(at, 2, " ");
        return text;
    };
    std::string expected;
    // Whether the editor's title marks its document as having unsaved changes ("*" first).
    const auto unsaved = [&] {
        return rig::runTool(display, {"xdotool", "getwindowfocus", "getwindowname"}).out.starts_with('*');
    };
    // Saves the document. Until the editor has finished saving it may ignore keys (gedit keeps its
    // view read-only meanwhile), so text typed next would not arrive: the caller waits for that.
    const auto save = [&] { EXPECT_EQ(agent.request(R"({"op":"combo","keys":"ctrl+s"})"), R"({"ok":true})"); };
    const auto finishSaving = [&] { rig::waitUntil([&] { return !unsaved(); }, milliseconds(20000)); };
    // What the file holds once the editor saved (or the terminal wrote) as much as expected.
    const auto arrived = [&](milliseconds bound) {
        if (app.editor) save();
        // An editor may add a final line feed of its own.
        rig::waitUntil(
            [&] {
                const std::string now = readFile(file);
                return now == expected || now == expected + "\n";
            },
            bound);
        if (app.editor) finishSaving();
        const std::string now = readFile(file);
        return now == expected + "\n" ? expected : now;
    };
    const auto setLayout = [&](const std::vector<std::string>& layout) {
        std::vector<std::string> command{"setxkbmap"};
        command.insert(command.end(), layout.begin(), layout.end());
        rig::tool(display, command);
        return rig::tool(display, {"xmodmap", "-pke"});
    };
    Staller staller(program.pid());
    uint32_t seed = 1;
    for (const auto& layout : layouts) {
        const std::string keymap = setLayout(layout);
        const std::string text = mixedScript(app.length, seed++);
        EXPECT_EQ(agent.request(textLine(text), milliseconds(60000)), R"({"ok":true})") << layout.back();
        // Nothing typed stays bound: the keymap is the layout's own again.
        EXPECT_EQ(rig::tool(display, {"xmodmap", "-pke"}), keymap) << layout.back();
        expected += saved(text);
        EXPECT_EQ(arrived(milliseconds(20000)), expected) << app.name << " under " << layout.back();
    }

    // A layout switched while requests type (setxkbmap takes a while to compile the layout, so
    // requests go on until it is done, and one more): every request replies ok with its text
    // exact, or the one during the switch fails with the reason.
    setLayout({"us"});
    std::atomic<bool> switched{false};
    std::thread switcher([&] {
        rig::runTool(display, {"setxkbmap", "de"});
        switched = true;
    });
    std::optional<std::string> failure;
    for (bool last = false; !last && !failure;) {
        last = switched;
        const std::string text = mixedScript(app.length / 2, seed++);
        const std::string reply = agent.request(textLine(text), milliseconds(60000));
        if (reply == R"({"ok":true})")
            expected += saved(text);
        else
            failure = reply;
    }
    switcher.join();
    std::cout << app.name << ": the request during the layout switch replied " << failure.value_or(R"({"ok":true})") << "\n";
    if (!failure) {
        EXPECT_EQ(arrived(milliseconds(20000)), expected) << app.name << " with a layout switched while typing";
        return;
    }
    EXPECT_EQ(*failure, R"({"error":"the keyboard layout changed while typing","ok":false})");
    // What arrived of that text is unknown; what came before it and the text typed next are exact.
    const auto settled = [&] {
        // A document without unsaved changes is in the file already.
        if (app.editor && unsaved()) {
            save();
            finishSaving();
        }
        std::string last = readFile(file);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(milliseconds(250));
            const std::string now = readFile(file);
            if (now == last && !now.empty()) break;
            last = now;
        }
        return last;
    };
    std::string before = settled();
    EXPECT_EQ(before.substr(0, expected.size()), expected) << app.name << " before the switch";
    if (app.editor && !before.empty() && before.back() == '\n') before.pop_back();
    expected = before;
    const std::string after = mixedScript(app.length / 2, seed++);
    EXPECT_EQ(agent.request(textLine(after), milliseconds(60000)), R"({"ok":true})");
    expected += saved(after);
    const std::string now = arrived(milliseconds(20000));
    const std::string end = saved(after);
    EXPECT_TRUE(now.size() >= end.size() && now.compare(now.size() - end.size(), end.size(), end) == 0)
        << app.name << " after the failed request, the end: " << now.substr(now.size() - std::min(now.size(), end.size()));
}

INSTANTIATE_TEST_SUITE_P(Apps, TypingInApps, testing::ValuesIn(apps),
                         [](const testing::TestParamInfo<App>& info) { return std::string(info.param.name); });

}  // namespace
