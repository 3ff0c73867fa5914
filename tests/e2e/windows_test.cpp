// Windows on a real desktop: "windows", "activate", "fit" and "restore" judged against what the
// X server and the window manager report for the same windows.
#include "rig.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>

namespace {

using rig::Json;
using rig::milliseconds;

// A window's outer frame (client area plus the window manager's frame) in root coordinates.
struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f)
{
    return out << f.width << 'x' << f.height << '+' << f.x << '+' << f.y;
}

int field(const std::string& text, const std::string& label)
{
    const std::regex pattern(label + R"(:\s*(-?\d+))");
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) throw std::runtime_error("no " + label + " in:\n" + text);
    return std::stoi(match[1]);
}

// The values xprop prints for a property: after "=" for numbers, after "#" for windows.
std::vector<uint32_t> propertyValues(const std::string& text)
{
    std::vector<uint32_t> values;
    const auto equals = text.find_first_of("=#");
    if (equals == std::string::npos) return values;
    std::istringstream in(std::regex_replace(text.substr(equals + 1), std::regex(","), " "));
    std::string word;
    while (in >> word) values.push_back(uint32_t(std::stoul(word, nullptr, 0)));
    return values;
}

// What the server says: xwininfo gives the client window (its corner outside any border, its
// size inside), _NET_FRAME_EXTENTS the window manager's frame around it.
Frame serverFrame(const rig::RigDisplay& display, uint32_t window)
{
    const std::string id = std::to_string(window);
    const std::string info = rig::tool(display, {"xwininfo", "-id", id});
    const auto extents = propertyValues(rig::tool(display, {"xprop", "-id", id, "_NET_FRAME_EXTENTS"}));
    const int left = extents.size() == 4 ? int(extents[0]) : 0, right = extents.size() == 4 ? int(extents[1]) : 0;
    const int top = extents.size() == 4 ? int(extents[2]) : 0, bottom = extents.size() == 4 ? int(extents[3]) : 0;
    const int border = field(info, "Border width");
    return {field(info, "Absolute upper-left X") - left, field(info, "Absolute upper-left Y") - top,
            field(info, "Width") + 2 * border + left + right, field(info, "Height") + 2 * border + top + bottom};
}

// The managed windows, bottom of the stack first.
std::vector<uint32_t> stacking(const rig::RigDisplay& display)
{
    return propertyValues(rig::tool(display, {"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}));
}

bool viewable(const rig::RigDisplay& display, uint32_t window)
{
    return rig::tool(display, {"xwininfo", "-id", std::to_string(window)}).find("IsViewable") != std::string::npos;
}

// An X client other than the probe (xlogo), started on the display and ended with the test.
class Client {
public:
    Client(const rig::RigDisplay& display, const std::vector<std::string>& argv, const std::string& title)
        : program_(display, argv)
    {
        // Ready once the window is on screen and managed by the window manager, if one runs.
        const bool up = rig::waitUntil([&] {
            const auto found = rig::runTool(display, {"xdotool", "search", "--name", "^" + title + "$"});
            if (found.status != 0 || found.out.empty()) return false;
            window_ = uint32_t(std::stoul(found.out));
            const auto managed = stacking(display);
            return (managed.empty() || std::find(managed.begin(), managed.end(), window_) != managed.end()) &&
                   viewable(display, window_);
        });
        if (!up) throw std::runtime_error(argv[0] + " did not come up");
    }

    void end() { program_.stop(); }
    uint32_t window() const { return window_; }

private:
    rig::Program program_;
    uint32_t window_ = 0;
};

Client xlogo(const rig::RigDisplay& display, const std::string& title, const std::string& geometry)
{
    return Client(display, {"xlogo", "-title", title, "-geometry", geometry}, title);
}

std::string fitLine(uint32_t window, double aspect)
{
    std::ostringstream line;
    line << R"({"op":"fit","id":")" << window << R"(","aspect":)" << aspect << '}';
    return line.str();
}

std::string idLine(const char* op, uint32_t window)
{
    return std::string(R"({"op":")") + op + R"(","id":")" + std::to_string(window) + R"("})";
}

// The "windows" entries: id to the whole entry, and the ids in reply order.
std::vector<Json> listed(rig::Agent& agent)
{
    const Json reply = agent.requestJson(R"({"op":"windows"})");
    EXPECT_TRUE(reply["ok"].boolean());
    std::vector<Json> entries;
    for (size_t i = 0; i < reply["windows"].size(); ++i) entries.push_back(reply["windows"][i]);
    return entries;
}

std::vector<uint32_t> listedIds(rig::Agent& agent)
{
    std::vector<uint32_t> ids;
    for (const Json& entry : listed(agent)) ids.push_back(uint32_t(std::stoul(entry["id"].str())));
    return ids;
}

bool onTop(const rig::RigDisplay& display, uint32_t window, const std::vector<uint32_t>& among)
{
    const auto order = stacking(display);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (std::find(among.begin(), among.end(), *it) != among.end()) return *it == window;
    return false;
}

// The frame a fit must produce in the area (root coordinates), before rounding to pixels.
Frame fitted(const Frame& area, double aspect)
{
    double height = area.height, width = height * aspect;
    if (width > area.width) {
        width = area.width;
        height = width / aspect;
    }
    return {int(std::lround(area.x + (area.width - width) / 2)), int(std::lround(area.y + (area.height - height) / 2)),
            int(std::lround(width)), int(std::lround(height))};
}

// Sets a property to a list of atoms, as a client sets its own window type.
void setAtoms(const rig::RigDisplay& display, uint32_t window, const char* property, const std::vector<std::string>& names)
{
    xcb_connection_t* c = xcb_connect(display.display().c_str(), nullptr);
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(c, &xcb_disconnect);
    if (xcb_connection_has_error(c)) throw std::runtime_error("cannot connect to " + display.display());
    const auto intern = [c](const std::string& name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
        if (!reply) throw std::runtime_error("cannot intern " + name);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    };
    std::vector<xcb_atom_t> atoms;
    for (const std::string& name : names) atoms.push_back(intern(name));
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, intern(property), XCB_ATOM_ATOM, 32,
                                       uint32_t(atoms.size()), atoms.data()));
    std::free(error);
    if (error) throw std::runtime_error(std::string("cannot set ") + property);
}

}  // namespace

TEST(Windows, ListsClientsFrontMostFirstWithoutDocks)
{
    rig::RigDisplay display({.dockTop = 30, .dockBottom = 40});
    rig::Probe first(display, {.title = "first probe", .size = "400x300"});
    rig::Probe second(display, {.title = "second probe", .size = "500x350"});
    Client logo = xlogo(display, "logo", "320x240+300+200");
    rig::Agent agent(display);

    const auto entries = listed(agent);
    ASSERT_EQ(entries.size(), 3u) << agent.request(R"({"op":"windows"})");
    // Front-most first: the window manager's stacking order, top down.
    const auto order = stacking(display);
    std::vector<uint32_t> expected;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (*it == first.window() || *it == second.window() || *it == logo.window()) expected.push_back(*it);
    EXPECT_EQ(listedIds(agent), expected);

    struct Want {
        uint32_t window;
        const char* title;
        const char* app;
    } wants[] = {{first.window(), "first probe", "DeskhandProbe"},
                 {second.window(), "second probe", "DeskhandProbe"},
                 {logo.window(), "logo", "XLogo"}};
    for (const Want& want : wants) {
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Json& e) {
            return e["id"].str() == std::to_string(want.window);
        });
        ASSERT_NE(entry, entries.end()) << want.title;
        EXPECT_EQ((*entry)["title"].str(), want.title);
        EXPECT_EQ((*entry)["app"].str(), want.app);
        EXPECT_EQ((*entry).keys(), (std::vector<std::string>{"id", "title", "app", "w", "h"}));
        const Frame frame = serverFrame(display, want.window);
        EXPECT_EQ((*entry)["w"].integer(), frame.width) << want.title;
        EXPECT_EQ((*entry)["h"].integer(), frame.height) << want.title;
    }
    EXPECT_EQ(agent.stderrText(), "");
}

TEST(Windows, FitInsideTheWorkAreaAndRestoreExactly)
{
    rig::RigDisplay display({.dockTop = 30, .dockBottom = 40});
    Client logo = xlogo(display, "logo", "300x200+200+150");
    rig::Probe probe(display, {.title = "probe", .size = "640x480", .position = "900,500"});
    rig::Agent agent(display);
    // One monitor at the origin: global and root coordinates agree; the docks leave this.
    const Frame area{0, 30, 1920, 1080 - 30 - 40};

    for (uint32_t window : {logo.window(), probe.window()}) {
        SCOPED_TRACE(window);
        const Frame original = serverFrame(display, window);
        for (double aspect : {1.0, 2.0, 0.75}) {
            EXPECT_EQ(agent.request(fitLine(window, aspect)), R"({"ok":true})");
            const Frame want = fitted(area, aspect);
            EXPECT_EQ(serverFrame(display, window), want) << "aspect " << aspect;
            const auto entries = listed(agent);
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Json& e) {
                return e["id"].str() == std::to_string(window);
            });
            ASSERT_NE(entry, entries.end());
            EXPECT_EQ((*entry)["w"].integer(), want.width);
            EXPECT_EQ((*entry)["h"].integer(), want.height);
        }
        // Restore goes back to the frame from before the first fit, once.
        EXPECT_EQ(agent.request(idLine("restore", window)), R"({"ok":true})");
        EXPECT_EQ(serverFrame(display, window), original);
        EXPECT_EQ(agent.request(idLine("restore", window)), R"({"ok":false})");
        EXPECT_EQ(serverFrame(display, window), original);
    }
    EXPECT_EQ(agent.stderrText(), "");
}

TEST(Windows, FitOnTheSecondMonitorOfTwo)
{
    // The primary is 1920x1080 at root +0+144, the second 1280x1224 at +1920+0. The top dock
    // lies above the primary and reserves space only on the second monitor; the bottom one
    // touches both.
    rig::RigDisplay display({.twoMonitors = true, .dockTop = 30, .dockBottom = 40});
    Client side = xlogo(display, "side", "300x200+2300+400");
    Client main = xlogo(display, "main", "300x200+300+400");
    rig::Agent agent(display);
    const Frame sideArea{1920, 30, 1280, 1224 - 30 - 40}, mainArea{0, 144, 1920, 1224 - 144 - 40};
    const Frame sideBefore = serverFrame(display, side.window()), mainBefore = serverFrame(display, main.window());
    ASSERT_EQ(sideBefore.x, 2300);

    for (double aspect : {1.0, 0.5, 3.0}) {
        SCOPED_TRACE(aspect);
        EXPECT_EQ(agent.request(fitLine(side.window(), aspect)), R"({"ok":true})");
        EXPECT_EQ(serverFrame(display, side.window()), fitted(sideArea, aspect));
        EXPECT_EQ(agent.request(fitLine(main.window(), aspect)), R"({"ok":true})");
        EXPECT_EQ(serverFrame(display, main.window()), fitted(mainArea, aspect));
    }
    // Positions travel as global coordinates (from the primary's top-left) and come back whole.
    EXPECT_EQ(agent.request(idLine("restore", side.window())), R"({"ok":true})");
    EXPECT_EQ(serverFrame(display, side.window()), sideBefore);
    EXPECT_EQ(agent.request(idLine("restore", main.window())), R"({"ok":true})");
    EXPECT_EQ(serverFrame(display, main.window()), mainBefore);
}

TEST(Windows, ActivateRaisesACoveredWindow)
{
    rig::RigDisplay display;
    rig::Probe below(display, {.title = "below", .size = "500x400", .position = "100,100"});
    rig::Probe above(display, {.title = "above", .size = "500x400", .position = "150,150"});
    Client logo = xlogo(display, "logo", "500x400+200+200");
    rig::Agent agent(display);
    const std::vector<uint32_t> all{below.window(), above.window(), logo.window()};
    ASSERT_TRUE(rig::waitUntil([&] { return onTop(display, logo.window(), all); }));

    for (uint32_t window : {below.window(), logo.window(), above.window(), below.window()}) {
        EXPECT_EQ(agent.request(idLine("activate", window)), R"({"ok":true})");
        EXPECT_TRUE(rig::waitUntil([&] { return onTop(display, window, all); })) << window;
        EXPECT_EQ(listedIds(agent).front(), window);
    }
}

TEST(Windows, MinimisedWindowLeavesTheListAndActivateBringsItBack)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "main window", .size = "400x300", .secondTitle = "second window"});
    uint32_t second = 0;
    ASSERT_TRUE(rig::waitUntil([&] {
        const auto found = rig::runTool(display, {"xdotool", "search", "--name", "^second window$"});
        if (found.status != 0 || found.out.empty()) return false;
        second = uint32_t(std::stoul(found.out));
        return viewable(display, second);
    }));
    rig::Agent agent(display);
    auto ids = listedIds(agent);
    EXPECT_NE(std::find(ids.begin(), ids.end(), second), ids.end());

    // Minimised, the window is not on screen and no longer listed.
    rig::tool(display, {"xdotool", "windowminimize", std::to_string(second)});
    ASSERT_TRUE(rig::waitUntil([&] { return !viewable(display, second); }));
    ids = listedIds(agent);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), second), ids.end());
    EXPECT_EQ(agent.request(idLine("activate", second)), R"({"ok":false})");

    // Activating its application's other window brings the application's windows forward.
    EXPECT_EQ(agent.request(idLine("activate", probe.window())), R"({"ok":true})");
    EXPECT_TRUE(rig::waitUntil([&] { return viewable(display, second); }));
    ids = listedIds(agent);
    EXPECT_NE(std::find(ids.begin(), ids.end(), second), ids.end());
    EXPECT_EQ(ids.front(), probe.window());
}

TEST(Windows, RequestsForWindowsThatAreNotThereFail)
{
    rig::RigDisplay display;
    Client doomed = xlogo(display, "doomed", "300x200+100+100");
    rig::Probe probe(display, {.title = "probe", .size = "400x300"});
    rig::Agent agent(display);
    const std::string id = std::to_string(doomed.window());
    const auto ids = listedIds(agent);
    ASSERT_NE(std::find(ids.begin(), ids.end(), doomed.window()), ids.end());

    for (const std::string& line : {
             R"({"op":"fit","id":)" + id + R"(,"aspect":1})",
             R"({"op":"activate","id":)" + id + "}",
             R"({"op":"restore","id":)" + id + "}",
             std::string(R"({"op":"fit","id":"0","aspect":1})"),
             std::string(R"({"op":"activate","id":"4294967295"})"),
             std::string(R"({"op":"activate","id":"-1"})"),
             std::string(R"({"op":"fit","id":"probe","aspect":1})"),
             R"({"op":"fit","id":")" + id + R"(","aspect":0})",
             R"({"op":"restore","id":")" + id + R"("})",
         })
        EXPECT_EQ(agent.request(line), R"({"ok":false})") << line;

    // Fitted, then closed before the next request: the window cannot be found any more.
    EXPECT_EQ(agent.request(fitLine(doomed.window(), 1.0)), R"({"ok":true})");
    doomed.end();
    ASSERT_TRUE(rig::waitUntil([&] {
        const auto managed = stacking(display);
        return std::find(managed.begin(), managed.end(), doomed.window()) == managed.end();
    }));
    EXPECT_EQ(agent.request(fitLine(doomed.window(), 2.0)), R"({"ok":false})");
    EXPECT_EQ(agent.request(idLine("restore", doomed.window())), R"({"ok":false})");
    EXPECT_EQ(agent.request(idLine("activate", doomed.window())), R"({"ok":false})");
    // The agent keeps serving the windows that are there.
    EXPECT_EQ(listedIds(agent), std::vector<uint32_t>{probe.window()});
    EXPECT_EQ(agent.request(fitLine(probe.window(), 1.0)), R"({"ok":true})");
    EXPECT_EQ(agent.stderrText(), "");
}

TEST(Windows, FitAndRestoreWithoutAWindowManager)
{
    rig::RigDisplay display({.windowManager = false});
    Client logo = xlogo(display, "logo", "300x200+100+100");
    rig::Agent agent(display);
    const Frame original = serverFrame(display, logo.window());
    EXPECT_EQ(agent.request(fitLine(logo.window(), 2.0)), R"({"ok":true})");
    EXPECT_EQ(serverFrame(display, logo.window()), fitted({0, 0, 1920, 1080}, 2.0));
    EXPECT_EQ(agent.request(idLine("restore", logo.window())), R"({"ok":true})");
    EXPECT_EQ(serverFrame(display, logo.window()), original);
}

TEST(Windows, RestoreFindsAWindowThatShrankBelowTheListedMinimum)
{
    rig::RigDisplay display;
    Client logo = xlogo(display, "logo", "300x200+100+100");
    rig::Agent agent(display);
    const Frame original = serverFrame(display, logo.window());
    // A tall, thin fit would make the frame about 10 pixels wide, too narrow for the list: it
    // is refused and the window left alone.
    EXPECT_EQ(agent.request(fitLine(logo.window(), 0.01)), R"({"ok":false})");
    EXPECT_EQ(serverFrame(display, logo.window()), original);
    // Fitted, then shrunk by someone else below the list's minimum.
    EXPECT_EQ(agent.request(fitLine(logo.window(), 1.0)), R"({"ok":true})");
    rig::tool(display, {"xdotool", "windowsize", "--sync", std::to_string(logo.window()), "40", "30"});
    EXPECT_LT(serverFrame(display, logo.window()).width, 80);
    const auto ids = listedIds(agent);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), logo.window()), ids.end());
    // Other requests still do not find it; restore, which holds its frame, does.
    EXPECT_EQ(agent.request(fitLine(logo.window(), 1.0)), R"({"ok":false})");
    EXPECT_EQ(agent.request(idLine("restore", logo.window())), R"({"ok":true})");
    EXPECT_EQ(serverFrame(display, logo.window()), original);
    EXPECT_EQ(agent.request(idLine("restore", logo.window())), R"({"ok":false})");
}

// Windows named or typed as a user may well make them: an application whose class is "Dock"
// is listed and captured like any other, and so is a window whose type list puts a vendor type
// before the normal type (the first type the agent knows decides); a dock type after the vendor
// type still leaves the window out.
TEST(Windows, ListsWindowsByTheirOwnClassAndFirstKnownType)
{
    rig::RigDisplay display;
    Client terminal(display, {"xterm", "-class", "Dock", "-T", "docked", "-geometry", "60x20+50+50"}, "docked");
    Client normal = xlogo(display, "vendor then normal", "300x200+600+100");
    Client panel = xlogo(display, "vendor then dock", "300x200+600+400");
    // xprop sets one atom per property: the type lists are written over a connection of the test's own.
    setAtoms(display, normal.window(), "_NET_WM_WINDOW_TYPE",
             {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"});
    setAtoms(display, panel.window(), "_NET_WM_WINDOW_TYPE", {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_DOCK"});
    ASSERT_NE(rig::tool(display, {"xprop", "-id", std::to_string(normal.window()), "_NET_WM_WINDOW_TYPE"})
                  .find("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE, _NET_WM_WINDOW_TYPE_NORMAL"),
              std::string::npos);
    rig::Agent agent(display);

    const auto entries = listed(agent);
    std::vector<std::string> apps;
    for (const Json& entry : entries) apps.push_back(entry["id"].str() + " " + entry["app"].str());
    EXPECT_EQ(apps.size(), 2u);
    for (const auto& [window, app] : {std::pair{terminal.window(), "Dock"}, std::pair{normal.window(), "XLogo"}}) {
        EXPECT_NE(std::find(apps.begin(), apps.end(), std::to_string(window) + " " + app), apps.end()) << app;
        const Frame frame = serverFrame(display, window);
        const Json shot = agent.requestJson(R"({"op":"capture","id":")" + std::to_string(window) + R"("})");
        EXPECT_TRUE(shot["ok"].boolean()) << app;
        EXPECT_EQ(shot["w"].integer(), frame.width) << app;
        EXPECT_EQ(agent.request(idLine("activate", window)), R"({"ok":true})") << app;
    }
}

// A minimised window of the detailed list comes back with "unminimize": the window manager maps
// it in the normal state and it has the focus; plain "activate" still refuses its id.
TEST(Windows, ActivateWithUnminimizeBringsBackAMinimisedWindow)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "minimised", .size = "400x300"});
    Client logo = xlogo(display, "logo", "300x200+500+300");
    rig::Agent agent(display);
    const std::string id = std::to_string(probe.window());
    rig::tool(display, {"xdotool", "windowminimize", id});
    ASSERT_TRUE(rig::waitUntil([&] { return !viewable(display, probe.window()); }));
    const Json details = agent.requestJson(R"({"op":"windows","details":true})")["windows"];
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[1]["id"].str(), id);
    EXPECT_TRUE(details[1]["minimized"].boolean());

    EXPECT_EQ(agent.request(idLine("activate", probe.window())), R"({"ok":false})");
    EXPECT_FALSE(viewable(display, probe.window()));
    const size_t from = probe.mark();
    EXPECT_EQ(agent.request(R"({"op":"activate","unminimize":true,"id":")" + id + R"("})"), R"({"ok":true})");
    EXPECT_TRUE(viewable(display, probe.window()));
    EXPECT_NE(rig::tool(display, {"xprop", "-id", id, "WM_STATE"}).find("window state: Normal"), std::string::npos);
    probe.waitForEvent("focus_in", milliseconds(5000), from);
    EXPECT_EQ(listedIds(agent).front(), probe.window());
    EXPECT_EQ(agent.request(R"({"op":"activate","unminimize":true,"id":"1"})"), R"({"error":"no window 1","ok":false})");
    EXPECT_EQ(agent.stderrText(), "");
}
