// The rig itself: what later tests take for granted about its displays and its probe.
#include "rig.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace {

// The pids the rig recorded in its directory.
std::vector<pid_t> recordedPids(const std::string& dir)
{
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".pid") continue;
        std::ifstream file(entry.path());
        pid_t pid = 0;
        if (file >> pid) pids.push_back(pid);
    }
    return pids;
}

// Whether a process still runs (a zombie awaiting its reaper does not).
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(") ");
    return close != text.npos && text[close + 2] != 'Z';
}

}  // namespace

TEST(Rig, TwoMonitorsPutThePrimaryBelowTheOrigin)
{
    rig::RigDisplay display({.twoMonitors = true});
    EXPECT_EQ(display.width(), 3200);
    EXPECT_EQ(display.height(), 1224);
    EXPECT_EQ(rig::tool(display, {"xrandr", "--listmonitors"}),
              "Monitors: 2\n"
              " 0: *MAIN 1920/508x1080/286+0+144  screen\n"
              " 1: SIDE 1280/338x1224/324+1920+0 \n");
}

TEST(Rig, DocksReserveTheirEdgesAndStopLeavesNothing)
{
    std::string dir;
    std::vector<pid_t> pids;
    {
        rig::RigDisplay display({.dockTop = 40, .dockBottom = 30});
        EXPECT_EQ(rig::tool(display, {"xprop", "-root", "_NET_WORKAREA"}),
                  "_NET_WORKAREA(CARDINAL) = 0, 40, 1920, 1010\n");
        EXPECT_NE(rig::tool(display, {"xdotool", "search", "--class", "DeskhandDock"}), "");
        dir = display.dir();
        pids = recordedPids(dir);
        // The server, the window manager, two docks and the watch on this process.
        EXPECT_EQ(pids.size(), 5u);
        for (pid_t pid : pids) EXPECT_TRUE(running(pid)) << pid;
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
    for (pid_t pid : pids) EXPECT_FALSE(running(pid)) << pid;
}

TEST(Rig, ProbeLogsKeysTextAndClicks)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "keys", .size = "300x200"});
    const std::string window = std::to_string(probe.window());
    // openbox focuses a new window; the keys below go to the focused window.
    probe.waitForEvent("focus_in");

    size_t from = probe.mark();
    rig::tool(display, {"xdotool", "key", "--delay", "0", "a", "shift+a"});
    const rig::Json a = probe.waitForEvent("key_press", rig::milliseconds(5000), from);
    EXPECT_EQ(a["keycode"].integer(), 38);
    EXPECT_EQ(a["keysym"].str(), "a");
    EXPECT_EQ(a["text"].str(), "a");
    EXPECT_EQ(a["mods"].size(), 0u);
    const rig::Json shifted =
        probe.waitFor([](const rig::Json& e) { return e["event"].str() == "key_press" && e["keysym"].str() == "A"; },
                      rig::milliseconds(5000), from);
    EXPECT_EQ(shifted["text"].str(), "A");
    EXPECT_EQ(shifted["mods"].text(), R"(["Shift"])");

    // The window manager binds no keys: a combination it would take by default reaches the client.
    from = probe.mark();
    rig::tool(display, {"xdotool", "key", "--delay", "0", "alt+F4"});
    const rig::Json f4 =
        probe.waitFor([](const rig::Json& e) { return e["event"].str() == "key_press" && e["keysym"].str() == "F4"; },
                      rig::milliseconds(5000), from);
    EXPECT_EQ(f4["mods"].text(), R"(["Mod1"])");

    // A character bound to a spare keycode arrives as that character once the probe has the
    // new keymap.
    from = probe.mark();
    rig::tool(display, {"xmodmap", "-e", "keycode 93 = eacute"});
    probe.waitForEvent("keymap", rig::milliseconds(5000), from);
    rig::tool(display, {"xdotool", "key", "--delay", "0", "eacute"});
    const rig::Json accented = probe.waitForEvent("key_press", rig::milliseconds(5000), from);
    EXPECT_EQ(accented["keycode"].integer(), 93);
    EXPECT_EQ(accented["keysym"].str(), "eacute");
    EXPECT_EQ(accented["text"].str(), "\xc3\xa9");

    from = probe.mark();
    rig::tool(display, {"xdotool", "mousemove", "--window", window, "10", "20", "click", "3"});
    const rig::Json click = probe.waitForEvent("button_press", rig::milliseconds(5000), from);
    EXPECT_EQ(click["button"].integer(), 3);
    EXPECT_EQ(click["x"].integer(), 10);
    EXPECT_EQ(click["y"].integer(), 20);
    const rig::Json release = probe.waitForEvent("button_release", rig::milliseconds(5000), from);
    EXPECT_EQ(release["mods"].text(), R"(["Button3"])");
}
