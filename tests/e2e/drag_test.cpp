// "drag" as real applications take it, judged from the applications: text dragged from a Qt
// terminal into a GTK editor (what the editor saves), text dragged from the editor into the
// terminal (what the terminal's shell then runs), and an HTML5 drag and drop in a browser page
// (what the page's drop handler wrote into its title).
#include "rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

struct Frame {
    std::string id;
    int64_t x = 0, y = 0, w = 0, h = 0;
    int64_t px(double fx) const { return x + static_cast<int64_t>(fx * static_cast<double>(w)); }
    int64_t py(double fy) const { return y + static_cast<int64_t>(fy * static_cast<double>(h)); }
};

// The listed window whose title contains the text or whose application has that name, once
// there is one.
Frame windowTitled(rig::Agent& agent, const std::string& part, milliseconds bound = milliseconds(60000))
{
    Frame frame;
    rig::waitUntil(
        [&] {
            const rig::Json windows = agent.requestJson(R"({"op":"windows","details":true})")["windows"];
            for (size_t i = 0; i < windows.size(); ++i) {
                if (windows[i]["title"].str().find(part) == std::string::npos && windows[i]["app"].str() != part)
                    continue;
                frame = {windows[i]["id"].str(), windows[i]["x"].integer(), windows[i]["y"].integer(),
                         windows[i]["w"].integer(), windows[i]["h"].integer()};
                return true;
            }
            return false;
        },
        bound);
    if (frame.id.empty()) throw std::runtime_error("no window titled like " + part);
    return frame;
}

// Places a window and waits until the agent lists it there and it has stopped drawing.
Frame place(const rig::RigDisplay& display, rig::Agent& agent, const std::string& title, int x, int y, int w, int h)
{
    const Frame before = windowTitled(agent, title);
    rig::tool(display, {"xdotool", "windowsize", before.id, std::to_string(w), std::to_string(h), "windowmove",
                        before.id, std::to_string(x), std::to_string(y)});
    Frame after;
    rig::waitUntil([&] {
        after = windowTitled(agent, title);
        return std::abs(after.w - w) < 40 && std::abs(after.h - h) < 60;
    });
    agent.request(R"({"op":"settle","id":")" + after.id + R"(","quiet":300,"timeout":5000})");
    return after;
}

std::string dragLine(int64_t x, int64_t y, int64_t toX, int64_t toY)
{
    return R"({"op":"drag","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"toX":)" +
           std::to_string(toX) + R"(,"toY":)" + std::to_string(toY) + "}";
}

rig::Program desktopProgram(const rig::RigDisplay& display, const std::vector<std::string>& argv)
{
    return rig::Program(display, argv, {.env = {"LANG=C.UTF-8"}, .desktopSession = true, .log = true, .ownGroup = true});
}

// Each test has a desktop of its own: the browser, run on the desktop where the editor and the
// terminal had just ended, now and then started a drag that took no drop.
class Drag : public ::testing::Test {
protected:
    void SetUp() override { display = std::make_unique<rig::RigDisplay>(rig::DisplayOptions{.wm = "openbox"}); }
    void TearDown() override { display.reset(); }
    std::unique_ptr<rig::RigDisplay> display;
};

TEST_F(Drag, TextGoesFromAQtTerminalToAGtkEditorAndBack)
{
    const std::string dir = display->dir();
    const std::string out = dir + "/gtk-drop.out";
    const std::string document = dir + "/drag.txt";
    // A command, then lines that do nothing over most of the editor; the last has no line feed.
    std::string text = "echo gtk-drop > " + out;
    for (int i = 0; i < 30; ++i) text += "\n: " + std::string(40, '#');
    writeFile(document, text);
    // A run of Q's over the terminal's first rows, then a shell at the prompt.
    rig::Program terminal = desktopProgram(
        *display, {"qterminal", "-e", "sh -c 'printf \"%0800d\\n\" 0 | tr 0 Q; exec sh'"});
    rig::Program editor = desktopProgram(*display, {"gedit", "--standalone", document});
    rig::Agent agent(*display);
    const Frame term = place(*display, agent, "qterminal", 0, 0, 900, 700);
    // The terminal has printed its Q's.
    agent.request(R"({"op":"settle","id":")" + term.id + R"(","quiet":300,"timeout":5000})");
    const Frame edit = place(*display, agent, "drag.txt", 960, 0, 900, 700);

    // Qt: a double-click selects a row of Q's; after the double-click time a drag takes it to
    // the end of one of the editor's lines.
    ASSERT_EQ(agent.request(R"({"op":"activate","id":")" + term.id + R"("})"), R"({"ok":true})");
    const int64_t qx = term.x + 300, qy = term.y + 120;
    ASSERT_EQ(agent.request(R"({"op":"click","count":2,"x":)" + std::to_string(qx) + R"(,"y":)" + std::to_string(qy) + "}"),
              R"({"ok":true})");
    agent.request(R"({"op":"wait","duration":800})");
    ASSERT_EQ(agent.request(dragLine(qx, qy, edit.px(0.5), edit.py(0.6))), R"({"ok":true})");
    ASSERT_EQ(agent.request(R"({"op":"activate","id":")" + edit.id + R"("})"), R"({"ok":true})");
    agent.request(R"({"op":"settle","quiet":300,"timeout":3000})");
    ASSERT_EQ(agent.request(R"({"op":"combo","keys":"ctrl+s"})"), R"({"ok":true})");
    EXPECT_TRUE(rig::waitUntil([&] { return readFile(document).find(std::string(40, 'Q')) != std::string::npos; },
                               milliseconds(10000)))
        << readFile(document).substr(0, 200);

    // GTK: everything selected in the editor, dragged into the terminal, whose shell runs it.
    ASSERT_EQ(agent.request(R"({"op":"combo","keys":"ctrl+a"})"), R"({"ok":true})");
    agent.request(R"({"op":"settle","quiet":200,"timeout":2000})");
    ASSERT_EQ(agent.request(dragLine(edit.x + 100, edit.py(0.4), term.px(0.5), term.py(0.7))), R"({"ok":true})");
    ASSERT_EQ(agent.request(R"({"op":"activate","id":")" + term.id + R"("})"), R"({"ok":true})");
    ASSERT_EQ(agent.request(R"({"op":"combo","keys":"Return"})"), R"({"ok":true})");
    EXPECT_TRUE(rig::waitUntil([&] { return readFile(out) == "gtk-drop\n"; }, milliseconds(10000))) << readFile(out);
}

TEST_F(Drag, ABrowserPageTakesAnHtmlDrop)
{
    const std::string dir = display->dir();
    const std::string page = dir + "/drop.html";
    writeFile(page, R"(<!doctype html><html><head><meta charset="utf-8"><title>waiting</title><style>
html, body { margin: 0; height: 100%; }
#from, #to { position: fixed; top: 0; width: 50%; height: 100%; font: 40px sans-serif; }
#from { left: 0; background: #d55; }
#to { right: 0; background: #5d5; }
</style></head><body>
<div id="from" draggable="true">drag me</div><div id="to">drop here</div>
<script>
const from = document.getElementById("from"), to = document.getElementById("to");
from.addEventListener("dragstart", e => { e.dataTransfer.setData("text/plain", "payload-42"); document.title = "dragging"; });
to.addEventListener("dragover", e => e.preventDefault());
to.addEventListener("drop", e => { e.preventDefault(); document.title = "dropped " + e.dataTransfer.getData("text/plain"); });
</script></body></html>
)");
    // A fresh profile that opens the page and nothing else.
    const std::string profile = dir + "/firefox-profile";
    std::filesystem::create_directories(profile);
    writeFile(profile + "/user.js", R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("app.update.enabled", false);
)");
    rig::Program browser = desktopProgram(
        *display, {"firefox-esr", "--no-remote", "--new-instance", "--profile", profile, "file://" + page});
    rig::Agent agent(*display);
    const Frame window = place(*display, agent, "waiting", 100, 50, 1200, 800);
    ASSERT_EQ(agent.request(R"({"op":"activate","id":")" + window.id + R"("})"), R"({"ok":true})");
    // Well inside the page whatever the height of the browser's toolbars.
    ASSERT_EQ(agent.request(dragLine(window.px(0.25), window.py(0.7), window.px(0.75), window.py(0.7))), R"({"ok":true})");
    EXPECT_NO_THROW(windowTitled(agent, "dropped payload-42", milliseconds(10000)))
        << agent.request(R"({"op":"windows"})");
}

}  // namespace
