// Panels on desktops with two monitors, one of them above or left of the primary: a panel per
// monitor publishing _NET_WM_STRUT_PARTIAL as tint2 does, and a dock window without a strut as
// jwm's tray. "screens" and "fit" are judged against where the X server shows the monitors, the
// panels and the fitted windows.
#include "rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

namespace {

using rig::Json;

// A rectangle in root coordinates.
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

// What the server shows of a window: xwininfo's client rectangle with its border, and the
// window manager's frame around it (_NET_FRAME_EXTENTS).
Frame serverFrame(const rig::RigDisplay& display, uint32_t window)
{
    const std::string id = std::to_string(window);
    const std::string info = rig::tool(display, {"xwininfo", "-id", id});
    const std::string extentsText = rig::tool(display, {"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    int left = 0, right = 0, top = 0, bottom = 0;
    std::smatch match;
    if (std::regex_search(extentsText, match, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))")))
        left = std::stoi(match[1]), right = std::stoi(match[2]), top = std::stoi(match[3]), bottom = std::stoi(match[4]);
    const int border = field(info, "Border width");
    return {field(info, "Absolute upper-left X") - left, field(info, "Absolute upper-left Y") - top,
            field(info, "Width") + 2 * border + left + right, field(info, "Height") + 2 * border + top + bottom};
}

// The monitors as xrandr lists them, the primary first.
std::vector<Frame> serverMonitors(const rig::RigDisplay& display)
{
    const std::string text = rig::tool(display, {"xrandr", "--listmonitors"});
    const std::regex line(R"(\d+: \+?(\*?)\S+ (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))");
    std::vector<Frame> monitors;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        const Frame m{std::stoi((*it)[4]), std::stoi((*it)[5]), std::stoi((*it)[2]), std::stoi((*it)[3])};
        if ((*it)[1] == "*") monitors.insert(monitors.begin(), m);
        else monitors.push_back(m);
    }
    return monitors;
}

// A "screens" rectangle in root coordinates, given the primary's root corner.
Frame rootFrame(const Json& r, const Frame& primary)
{
    return {int(r["x"].integer()) + primary.x, int(r["y"].integer()) + primary.y, int(r["w"].integer()),
            int(r["h"].integer())};
}

// The frame a fit gives in the area, as whole pixels.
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

bool meet(const Frame& a, const Frame& b)
{
    return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width) &&
           std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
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

struct PanelWindow {
    std::string geometry;         // WxH+X+Y in root coordinates
    std::vector<uint32_t> strut;  // empty: a dock without a strut
};

struct LayoutCase {
    const char* layout;
    std::vector<PanelWindow> panels;
    // The usable areas in root coordinates, primary first, and where a window on each starts.
    std::vector<Frame> usable;
    std::vector<std::string> windowAt;
    // Whether the window manager leaves the fitted window where it was put, per window.
    std::vector<bool> keptWhereFitted;
};

}  // namespace

TEST(Panels, EachMonitorLosesOnlyItsOwnPanels)
{
    const LayoutCase cases[] = {
        // The monitor above (1600x900 at +160+0) has a bottom panel whose strut reaches from the
        // root's bottom over the whole primary (1920x1080 at +0+900), which has a bottom panel of
        // its own and a tray without a strut at its top.
        {"above",
         {{"1600x30+160+870", {0, 0, 0, 1110, 0, 0, 0, 0, 0, 0, 160, 1759}},
          {"1920x30+0+1950", {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919}},
          {"1920x25+0+900", {}}},
         {{0, 925, 1920, 1025}, {160, 0, 1600, 870}},
         {"300,1200", "500,200"},
         // openbox reads the upper panel's strut as reserving the primary's lower part and moves
         // windows there up by itself, whatever asks (xdotool windowmove too).
         {false, true}},
        // The monitor on the left (1280x1024 at +0+0) ends 56 rows above the root's bottom: its
        // panel's strut reserves 86 rows over its width. The primary (at +1280+0) has a bottom
        // panel and a tray without a strut on its right edge.
        {"left",
         {{"1280x30+0+994", {0, 0, 0, 86, 0, 0, 0, 0, 0, 0, 0, 1279}},
          {"1920x30+1280+1050", {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 1280, 3199}},
          {"40x600+3160+200", {}}},
         {{1280, 0, 1880, 1050}, {0, 0, 1280, 994}},
         {"1600,300", "200,200"},
         {true, true}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.layout);
        rig::RigDisplay display({.monitorsBefore = c.layout});
        std::vector<std::unique_ptr<rig::Probe>> panels;
        for (const PanelWindow& p : c.panels)
            panels.push_back(std::make_unique<rig::Probe>(
                display, rig::ProbeOptions{.title = "panel", .panel = p.geometry, .strut = p.strut}));
        // The panels are where they asked to be.
        std::vector<Frame> panelFrames;
        for (size_t i = 0; i < panels.size(); ++i) {
            panelFrames.push_back(serverFrame(display, panels[i]->window()));
            EXPECT_EQ((std::ostringstream() << panelFrames.back()).str(), c.panels[i].geometry);
        }
        std::vector<std::unique_ptr<rig::Probe>> windows;
        for (const std::string& at : c.windowAt)
            windows.push_back(std::make_unique<rig::Probe>(display, rig::ProbeOptions{.size = "300x200", .position = at}));
        rig::Agent agent(display);

        const auto monitors = serverMonitors(display);
        ASSERT_EQ(monitors.size(), 2u);
        const Json reply = agent.requestJson(R"({"op":"screens"})");
        ASSERT_TRUE(reply["ok"].boolean()) << reply.text();
        ASSERT_EQ(reply["screens"].size(), 2u) << reply.text();
        for (size_t i = 0; i < 2; ++i) {
            const Json s = reply["screens"][i];
            EXPECT_EQ(rootFrame(s, monitors[0]), monitors[i]) << s.text();
            const Frame visible = rootFrame(s["visible"], monitors[0]);
            EXPECT_EQ(visible, c.usable[i]) << s.text();
            for (const Frame& panel : panelFrames) EXPECT_FALSE(meet(visible, panel)) << visible << " covers " << panel;
        }
        // The second monitor lies before the primary: negative global coordinates.
        EXPECT_TRUE(reply["screens"][1]["x"].integer() < 0 || reply["screens"][1]["y"].integer() < 0);

        for (size_t i = 0; i < windows.size(); ++i) {
            const uint32_t window = windows[i]->window();
            const Frame before = serverFrame(display, window);
            for (double aspect : {1.0, 3.0}) {
                EXPECT_EQ(agent.request(fitLine(window, aspect)), R"({"ok":true})") << "window " << i;
                const Frame want = fitted(c.usable[i], aspect), got = serverFrame(display, window);
                if (c.keptWhereFitted[i]) EXPECT_EQ(got, want) << "window " << i << ", aspect " << aspect;
                else EXPECT_EQ(got, (Frame{want.x, got.y, want.width, want.height})) << "aspect " << aspect;
            }
            EXPECT_EQ(agent.request(idLine("restore", window)), R"({"ok":true})");
            EXPECT_EQ(serverFrame(display, window), before);
        }
        EXPECT_EQ(agent.stderrText(), "");
    }
}

TEST(Panels, FitRefusesAnAreaTooSmallForTheWindow)
{
    // A panel leaves 40 rows of the monitor: no window the list shows fits there. (openbox caps
    // its own work area at half the screen; the strut says more.)
    rig::RigDisplay display;
    rig::Probe panel(display, {.title = "panel", .panel = "1920x1040+0+40", .strut = {0, 0, 0, 1040, 0, 0, 0, 0, 0, 0, 0, 1919}});
    rig::Probe small(display, {.title = "small", .size = "300x200", .position = "100,10"});
    rig::Agent agent(display);
    const Json screens = agent.requestJson(R"({"op":"screens"})");
    EXPECT_EQ(screens["screens"][0]["visible"].text(), R"({"x":0,"y":0,"w":1920,"h":40})");
    const Frame before = serverFrame(display, small.window());
    for (double aspect : {1.0, 40.0}) {
        EXPECT_EQ(agent.request(fitLine(small.window(), aspect)), R"({"ok":false})") << aspect;
        EXPECT_EQ(serverFrame(display, small.window()), before);
    }
    // Nothing was fitted, so nothing is restored.
    EXPECT_EQ(agent.request(idLine("restore", small.window())), R"({"ok":false})");
    EXPECT_EQ(serverFrame(display, small.window()), before);
}

TEST(Panels, FitRefusesAFrameBelowTheWindowsMinimum)
{
    // The usable area is 1920x1010; the window takes no client area below 800x500, 802x525 with
    // openbox's frame.
    rig::RigDisplay display({.dockTop = 30, .dockBottom = 40});
    rig::Probe probe(display, {.title = "large", .size = "900x600", .position = "100,40", .minSize = "800x500"});
    rig::Agent agent(display);
    const Frame before = serverFrame(display, probe.window());
    // 505x1010 is narrower than the minimum: refused, nothing saved.
    EXPECT_EQ(agent.request(fitLine(probe.window(), 0.5)), R"({"ok":false})");
    EXPECT_EQ(serverFrame(display, probe.window()), before);
    EXPECT_EQ(agent.request(idLine("restore", probe.window())), R"({"ok":false})");
    // A fit that goes ahead saves the frame; a refused one after it keeps that frame.
    EXPECT_EQ(agent.request(fitLine(probe.window(), 1.0)), R"({"ok":true})");
    const Frame square = fitted({0, 30, 1920, 1010}, 1.0);
    EXPECT_EQ(serverFrame(display, probe.window()), square);
    EXPECT_EQ(agent.request(fitLine(probe.window(), 0.5)), R"({"ok":false})");
    EXPECT_EQ(serverFrame(display, probe.window()), square);
    EXPECT_EQ(agent.request(idLine("restore", probe.window())), R"({"ok":true})");
    EXPECT_EQ(serverFrame(display, probe.window()), before);
}
