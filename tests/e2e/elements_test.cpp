// Accessibility elements judged from the other side: a GTK 4 calculator whose display an
// independent AT-SPI client (pyatspi) reads after a press and after a click at an element's
// rectangle, GTK 3 dialogs that print what their entries hold when OK is pressed, a GTK 3 toggle
// that opens a menu whose item opens a dialog window, a Qt editor whose text another client reads,
// a web page whose title (the window's, on the X server) a pressed button and link and a toggled
// check box change, a Writer document whose text the clipboard shows, and an agent with no
// accessibility bus.
#include "rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An independent client: every element of the named application as "role|name|states|text".
const char* const pyatspiDump = R"py(
import sys, pyatspi
def walk(node, out):
    try:
        states = ",".join(pyatspi.stateToString(s) for s in node.getState().getStates())
    except Exception:
        states = ""
    try:
        text = node.queryText().getText(0, -1)[:200]
    except Exception:
        text = ""
    out.append("%s|%s|%s|%s" % (node.getRoleName(), node.name, states, text.replace("\n", " ")))
    for child in node:
        if child is not None:
            walk(child, out)
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        out = []
        walk(app, out)
        print("\n".join(out))
)py";

std::vector<std::string> dumpApplication(const rig::RigDisplay& display, const std::string& application)
{
    const rig::ToolResult result = rig::runTool(
        display, {"env", "DBUS_SESSION_BUS_ADDRESS=" + display.bus(), "/usr/bin/python3", "-c", pyatspiDump, application},
        20000ms);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < result.out.size()) {
        const size_t end = result.out.find('\n', start);
        lines.push_back(result.out.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The first line of the dump whose role and name start as given.
std::string dumpLine(const rig::RigDisplay& display, const std::string& application, const std::string& prefix)
{
    for (const std::string& line : dumpApplication(display, application))
        if (line.starts_with(prefix)) return line;
    return {};
}

std::string windowTitled(const rig::RigDisplay& display, const std::string& title)
{
    std::string id;
    rig::waitUntil(
        [&] {
            const rig::ToolResult found = rig::runTool(display, {"xdotool", "search", "--name", "^" + title + "$"});
            if (found.status != 0 || found.out.empty()) return false;
            id = found.out.substr(0, found.out.find('\n'));
            return true;
        },
        20000ms);
    return id;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Applications join the accessibility bus a moment after their window shows.
rig::Json findOnce(rig::Agent& agent, const std::string& id, const std::string& criteria)
{
    rig::Json reply;
    rig::waitUntil(
        [&] {
            reply = agent.requestJson(R"({"op":"find","id":)" + quoted(id) + "," + criteria + "}", 20000ms);
            return reply["ok"].boolean() && reply["elements"].size() > 0;
        },
        20000ms);
    return reply;
}

rig::ProgramOptions desktopProgram(const rig::RigDisplay&)
{
    rig::ProgramOptions options;
    options.desktopSession = true;
    options.log = true;
    options.ownGroup = true;
    return options;
}

TEST(Elements, CalculatorButtonsPressedByReferenceAndAtTheirRectangles)
{
    rig::RigDisplay display({.accessibility = true});
    rig::Program calculator(display, {"gnome-calculator"}, desktopProgram(display));
    rig::Agent agent(display, {"DBUS_SESSION_BUS_ADDRESS=" + display.bus()});
    const std::string id = windowTitled(display, "Calculator");
    ASSERT_FALSE(id.empty());

    const rig::Json seven = findOnce(agent, id, R"("role":"button","name":"7 7","exact":true)");
    ASSERT_EQ(seven["elements"].size(), 1u) << seven.text();
    const rig::Json tree = agent.requestJson(R"({"op":"elements","id":)" + quoted(id) + "}", 20000ms);
    ASSERT_TRUE(tree["ok"].boolean()) << tree.text();
    EXPECT_EQ(tree["root"]["role"].str(), "window");
    EXPECT_EQ(tree["root"]["name"].str(), "Calculator");

    const std::string press = R"({"op":"act","ref":)" + quoted(seven["elements"][0]["ref"].str()) + R"(,"action":"press"})";
    ASSERT_EQ(agent.request(press), R"({"ok":true})");
    // The display (an editable text) shows the digit to another client.
    std::string display7;
    EXPECT_TRUE(rig::waitUntil(
        [&] {
            display7 = dumpLine(display, "gnome-calculator", "text|GtkSourceView|");
            return display7.ends_with("|7");
        },
        10000ms))
        << display7;

    // A click at the middle of the "8" element's rectangle is a click on the button "8".
    const rig::Json eight = findOnce(agent, id, R"("role":"button","name":"8 8","exact":true)");
    const rig::Json e = eight["elements"][0];
    const int64_t x = e["x"].integer() + e["w"].integer() / 2, y = e["y"].integer() + e["h"].integer() / 2;
    rig::tool(display, {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    std::string display78;
    EXPECT_TRUE(rig::waitUntil(
        [&] {
            display78 = dumpLine(display, "gnome-calculator", "text|GtkSourceView|");
            return display78.ends_with("|78");
        },
        10000ms))
        << display78 << " after a click at " << x << "," << y << " for " << e.text();

    // Replies follow the application between requests: what the click changed, and where the
    // window moved.
    const rig::Json shown = agent.requestJson(R"({"op":"find","id":)" + quoted(id) + R"(,"role":"text field"})");
    ASSERT_EQ(shown["elements"].size(), 1u) << shown.text();
    EXPECT_EQ(shown["elements"][0]["value"].str(), "78");
    rig::tool(display, {"xdotool", "windowmove", "--sync", id, std::to_string(e["x"].integer() - 200), "100"});
    rig::Json moved;
    EXPECT_TRUE(rig::waitUntil(
        [&] {
            moved = agent.requestJson(R"({"op":"find","id":)" + quoted(id) + R"(,"role":"button","name":"8 8","exact":true})");
            return moved["elements"].size() == 1 && moved["elements"][0]["x"].integer() != e["x"].integer();
        },
        10000ms))
        << moved.text();
    const int64_t mx = moved["elements"][0]["x"].integer() + 3, my = moved["elements"][0]["y"].integer() + 3;
    rig::tool(display, {"xdotool", "mousemove", std::to_string(mx), std::to_string(my), "click", "1"});
    EXPECT_TRUE(rig::waitUntil([&] { return dumpLine(display, "gnome-calculator", "text|GtkSourceView|").ends_with("|788"); }, 10000ms))
        << "after a click at " << mx << "," << my;
}

TEST(Elements, EntriesSetByValueReachTheApplicationAndPasswordsNeverLeak)
{
    rig::RigDisplay display({.accessibility = true});
    rig::Agent agent(display, {"DBUS_SESSION_BUS_ADDRESS=" + display.bus()});
    {
        rig::Program entry(display, {"zenity", "--entry", "--title=deskhand entry", "--text=Your name"},
                           desktopProgram(display));
        const std::string id = windowTitled(display, "deskhand entry");
        ASSERT_FALSE(id.empty());
        const rig::Json field = findOnce(agent, id, R"("role":"text field")");
        const std::string set = R"({"op":"act","ref":)" + quoted(field["elements"][0]["ref"].str()) +
                                R"(,"action":"setValue","value":"Grüße from deskhand"})";
        ASSERT_EQ(agent.request(set), R"({"ok":true})");
        const rig::Json read = agent.requestJson(R"({"op":"find","id":)" + quoted(id) + R"(,"text":"grüße FROM"})");
        ASSERT_EQ(read["elements"].size(), 1u) << read.text();

        const rig::Json ok = findOnce(agent, id, R"("role":"button","name":"OK","exact":true)");
        const std::string okRef = ok["elements"][0]["ref"].str();
        ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(okRef) + R"(,"action":"press"})"), R"({"ok":true})");
        EXPECT_TRUE(rig::waitUntil([&] { return readFile(display.dir() + "/zenity.log").find("Grüße from deskhand\n") != std::string::npos; }, 10000ms))
            << readFile(display.dir() + "/zenity.log");
        // The window has gone, and its elements with it.
        ASSERT_TRUE(rig::waitUntil([&] { return rig::runTool(display, {"xdotool", "search", "--name", "^deskhand entry$"}).status != 0; }, 10000ms));
        const rig::Json stale = agent.requestJson(R"({"op":"act","ref":)" + quoted(okRef) + R"(,"action":"press"})");
        EXPECT_FALSE(stale["ok"].boolean());
        EXPECT_NE(stale["error"].str().find("gone"), std::string::npos) << stale.text();
        const rig::Json closed = agent.requestJson(R"({"op":"elements","id":)" + quoted(id) + "}");
        EXPECT_FALSE(closed["ok"].boolean()) << closed.text();
    }
    {
        rig::Program password(display, {"zenity", "--password", "--title=deskhand password"}, desktopProgram(display));
        const std::string id = windowTitled(display, "deskhand password");
        ASSERT_FALSE(id.empty());
        const rig::Json field = findOnce(agent, id, R"("states":["password"])");
        const std::string secret = "s3cret-Passw0rd";
        ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(field["elements"][0]["ref"].str()) +
                                R"(,"action":"setValue","value":")" + secret + "\"}"),
                  R"({"ok":true})");
        for (const std::string& request :
             {R"({"op":"elements","id":)" + quoted(id) + "}", R"({"op":"find","id":)" + quoted(id) + R"(,"states":["password"]})",
              R"({"op":"find","id":)" + quoted(id) + R"(,"text":"s3cret"})",
              R"({"op":"waitFor","id":)" + quoted(id) + R"(,"role":"text field","timeout":500})"}) {
            const std::string reply = agent.request(request);
            EXPECT_EQ(reply.find("s3cret"), std::string::npos) << request << " -> " << reply;
            EXPECT_NE(reply.find("\"ok\":"), std::string::npos) << reply;
        }
        const rig::Json ok = findOnce(agent, id, R"("role":"button","name":"OK","exact":true)");
        ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(ok["elements"][0]["ref"].str()) + R"(,"action":"press"})"),
                  R"({"ok":true})");
        // The application got the secret: it prints it.
        EXPECT_TRUE(rig::waitUntil([&] { return readFile(display.dir() + "/zenity.log").find(secret) != std::string::npos; }, 10000ms));
    }
    EXPECT_EQ(agent.stderrText(), "");
}

TEST(Elements, AToggleOpensAMenuWhoseItemOpensADialog)
{
    rig::RigDisplay display({.accessibility = true});
    rig::Program gedit(display, {"gedit", "--new-window"}, desktopProgram(display));
    rig::Agent agent(display, {"DBUS_SESSION_BUS_ADDRESS=" + display.bus()});
    const std::string id = windowTitled(display, "Untitled Document 1 - gedit");
    ASSERT_FALSE(id.empty());
    const rig::Json menu = findOnce(agent, id, R"("role":"toggle button","name":"Menu","exact":true,"states":["showing"])");
    const std::string ref = menu["elements"][0]["ref"].str();
    const std::string before = dumpLine(display, "gedit", "toggle button|Menu|");
    EXPECT_EQ(before.find("checked"), std::string::npos) << before;

    ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(ref) + R"(,"action":"toggle"})"), R"({"ok":true})");
    // What the toggle opened is reachable from the window.
    const rig::Json item = agent.requestJson(
        R"({"op":"waitFor","id":)" + quoted(id) + R"(,"name":"Preferences","states":["showing"],"timeout":10000})", 20000ms);
    ASSERT_TRUE(item["ok"].boolean()) << item.text();
    std::string after;
    EXPECT_TRUE(rig::waitUntil(
        [&] {
            after = dumpLine(display, "gedit", "toggle button|Menu|");
            return after.find("checked") != std::string::npos;
        },
        10000ms))
        << after;

    ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(item["element"]["ref"].str()) + R"(,"action":"press"})"),
              R"({"ok":true})");
    EXPECT_FALSE(windowTitled(display, "Preferences").empty());
    // Offered actions are named when another is asked for.
    const rig::Json refused = agent.requestJson(R"({"op":"act","ref":)" + quoted(ref) + R"(,"action":"expand"})");
    EXPECT_FALSE(refused["ok"].boolean());
    EXPECT_NE(refused["error"].str().find("it offers press"), std::string::npos) << refused.text();
}

// Qt's bridge ends its application when asked for all of an element's properties at once.
TEST(Elements, AQtEditorsTextIsSetAndReadBackByAnotherClient)
{
    rig::RigDisplay display({.accessibility = true});
    rig::Program editor(display, {"featherpad", "--standalone"}, desktopProgram(display));
    rig::Agent agent(display, {"DBUS_SESSION_BUS_ADDRESS=" + display.bus()});
    const std::string id = windowTitled(display, "Untitled");
    ASSERT_FALSE(id.empty());
    const rig::Json field = findOnce(agent, id, R"("role":"text field","states":["multiline","editable"])");
    ASSERT_GT(field["elements"].size(), 0u) << field.text();
    ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(field["elements"][0]["ref"].str()) +
                            R"(,"action":"setValue","value":"typed by deskhand"})"),
              R"({"ok":true})");
    EXPECT_TRUE(rig::waitUntil(
        [&] {
            const auto lines = dumpApplication(display, "FeatherPad");
            return std::any_of(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.ends_with("|typed by deskhand"); });
        },
        10000ms));
    const rig::Json tree = agent.requestJson(R"({"op":"elements","id":)" + quoted(id) + "}", 20000ms);
    EXPECT_TRUE(tree["ok"].boolean()) << tree.text();
    EXPECT_EQ(tree["root"]["role"].str(), "window");
}

TEST(Elements, AWebPagesButtonAndLinkPressedByReferenceChangeThePage)
{
    rig::RigDisplay display({.accessibility = true});
    const std::string page = display.dir() + "/page.html";
    std::ofstream(page) << R"(<!doctype html><title>deskhand page</title>
<button onclick="document.title='deskhand pressed'">Press me</button>
<a href="#" onclick="document.title='deskhand linked'; return false">A link</a>
<input type="checkbox" aria-label="Tick" onchange="document.title=this.checked ? 'deskhand ticked' : 'deskhand unticked'">)";
    rig::Program browser(display,
                         {"firefox-esr", "--no-remote", "--new-instance", "--profile", display.dir() + "/home", "file://" + page},
                         desktopProgram(display));
    rig::Agent agent(display, {"DBUS_SESSION_BUS_ADDRESS=" + display.bus()});
    const std::string id = windowTitled(display, "deskhand page — Mozilla Firefox");
    ASSERT_FALSE(id.empty());
    // The window's title is the page's: the X server shows what each action did.
    struct Case {
        std::string criteria, action, title;
    };
    for (const Case& c : {Case{R"("role":"button","name":"Press me")", "press", "deskhand pressed"},
                          Case{R"("role":"link","name":"A link")", "press", "deskhand linked"},
                          Case{R"("role":"check box","name":"Tick")", "toggle", "deskhand ticked"}}) {
        // A page still being laid out shows its controls without a place and without their
        // actions for a moment: the control is awaited with both.
        rig::Json found;
        rig::waitUntil(
            [&] {
                found = findOnce(agent, id, c.criteria);
                if (found["elements"].size() != 1) return false;
                const rig::Json offered = found["elements"][0]["actions"];
                bool press = false;
                for (size_t i = 0; i < offered.size(); ++i) press = press || offered[i].str() == "press";
                return found["elements"][0]["w"].integer() > 0 && press;
            },
            20000ms);
        ASSERT_EQ(found["elements"].size(), 1u) << found.text();
        // Read with the rest of the window, which names its actions apart from reading one element.
        const rig::Json actions = found["elements"][0]["actions"];
        ASSERT_GE(actions.size(), 1u) << found.text();
        EXPECT_EQ(actions[0].str(), "press") << found.text();
        ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(found["elements"][0]["ref"].str()) +
                                R"(,"action":")" + c.action + R"("})"),
                  R"({"ok":true})");
        EXPECT_FALSE(windowTitled(display, c.title + " — Mozilla Firefox").empty()) << c.criteria;
    }
}

TEST(Elements, AWriterParagraphSetByValueIsInTheDocument)
{
    rig::RigDisplay display({.accessibility = true});
    rig::ProgramOptions options = desktopProgram(display);
    // Writer speaks to the accessibility bus through its GTK 3 front end.
    options.env.push_back("SAL_USE_VCLPLUGIN=gtk3");
    rig::Program writer(display,
                        {"soffice", "--writer", "--norestore", "--nologo",
                         "-env:UserInstallation=file://" + display.dir() + "/office"},
                        options);
    rig::Agent agent(display, {"DBUS_SESSION_BUS_ADDRESS=" + display.bus()});
    const std::string id = windowTitled(display, "Untitled 1 - LibreOffice Writer");
    ASSERT_FALSE(id.empty());
    const rig::Json paragraph = findOnce(agent, id, R"("role":"paragraph","states":["editable"])");
    ASSERT_EQ(agent.request(R"({"op":"act","ref":)" + quoted(paragraph["elements"][0]["ref"].str()) +
                            R"(,"action":"setValue","value":"Written by deskhand"})"),
              R"({"ok":true})");
    // The document holds it: copied from Writer, the clipboard has it.
    std::string copied;
    EXPECT_TRUE(rig::waitUntil(
        [&] {
            rig::runTool(display, {"xdotool", "windowactivate", "--sync", id, "key", "--clearmodifiers", "ctrl+a", "ctrl+c"});
            copied = rig::runTool(display, {"xclip", "-selection", "clipboard", "-o"}).out;
            return copied.find("Written by deskhand") != std::string::npos;
        },
        15000ms))
        << copied;
}

TEST(Elements, WithoutAnAccessibilityBusTheErrorSaysWhatToStart)
{
    rig::RigDisplay display;
    rig::Probe probe(display);
    rig::Agent agent(display, {"DBUS_SESSION_BUS_ADDRESS=", "AT_SPI_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + display.dir()});
    const rig::Json reply =
        agent.requestJson(R"({"op":"elements","id":")" + std::to_string(probe.window()) + "\"}");
    EXPECT_FALSE(reply["ok"].boolean());
    EXPECT_NE(reply["error"].str().find("at-spi-bus-launcher"), std::string::npos) << reply.text();
    EXPECT_EQ(agent.stderrText(), "");
}

}  // namespace
