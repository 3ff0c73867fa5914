// "settle" against real drawing: a terminal that keeps printing never settles, a quiet window
// settles at once, and a window that draws once during the wait settles with "changed".
#include "rig.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An xterm with that title running the shell command; ended with the test.
rig::Program terminal(const rig::RigDisplay& display, const std::string& title, const std::string& command)
{
    return rig::Program(display, {"xterm", "-title", title, "-geometry", "60x10", "-e", "sh", "-c", command});
}

// The id of the window with that title, once the agent lists it.
std::string windowId(rig::Agent& agent, const std::string& title)
{
    std::string id;
    rig::waitUntil([&] {
        const rig::Json windows = agent.requestJson(R"({"op":"windows"})")["windows"];
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i]["title"].str() == title) id = windows[i]["id"].str();
        return !id.empty();
    });
    if (id.empty()) throw std::runtime_error("no window titled " + title);
    return id;
}

std::string settle(const std::string& id, int quiet, int timeout)
{
    return R"({"op":"settle",)" + (id.empty() ? "" : R"("id":")" + id + R"(",)") + R"("quiet":)" +
           std::to_string(quiet) + R"(,"timeout":)" + std::to_string(timeout) + "}";
}

TEST(Settle, ABusyTerminalNeverSettlesAQuietWindowAtOnce)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "quiet", .position = "900,100"});
    rig::Program busy = terminal(display, "busy", "while :; do date +%N; sleep 0.02; done");
    rig::Agent agent(display);
    const std::string busyId = windowId(agent, "busy");
    const std::string quietId = std::to_string(probe.window());
    // Let both finish mapping and drawing first.
    ASSERT_TRUE(rig::waitUntil([&] { return agent.requestJson(settle(quietId, 200, 5000))["ok"].boolean(); }));

    // The terminal prints every 20 ms; a quiet time far longer stays unmet even when a loaded
    // machine holds it back for a moment.
    EXPECT_EQ(agent.request(settle(busyId, 500, 1500)), R"({"changed":true,"error":"still changing","ok":false})");
    EXPECT_EQ(agent.request(settle("", 500, 1500)), R"({"changed":true,"error":"still changing","ok":false})");
    EXPECT_EQ(agent.request(settle(quietId, 150, 800)), R"({"changed":false,"ok":true})");

    busy.stop();
    EXPECT_TRUE(rig::waitUntil([&] { return agent.requestJson(settle("", 150, 3000))["ok"].boolean(); }));
    EXPECT_EQ(agent.request(settle("", 150, 800)), R"({"changed":false,"ok":true})");
    EXPECT_EQ(agent.request(settle(busyId, 150, 800)), R"({"error":"no window )" + busyId + R"(","ok":false})");
}

TEST(Settle, ADrawingDuringTheWaitIsReportedAndWaitedOut)
{
    rig::RigDisplay display;
    // Prints once, 400 ms after it starts, and then nothing.
    rig::Program once = terminal(display, "once", "sleep 1.5; echo drawn; exec sleep 60");
    rig::Agent agent(display);
    const std::string id = windowId(agent, "once");
    ASSERT_TRUE(rig::waitUntil([&] { return agent.requestJson(settle(id, 300, 5000))["ok"].boolean(); }));
    // The terminal prints during this wait: it reports the change and still ends quiet.
    bool sawChange = false;
    for (int i = 0; i < 10 && !sawChange; ++i)
        sawChange = agent.requestJson(settle(id, 800, 3000))["changed"].boolean();
    EXPECT_TRUE(sawChange);
    EXPECT_EQ(agent.request(settle(id, 300, 3000)), R"({"changed":false,"ok":true})");
}

TEST(Settle, ACaretBelowMinAreaSettlesAFirstChangeEndsTheWaitAClosedWindowFails)
{
    rig::RigDisplay display;
    // A blinking block cursor (one character cell, 6 × 13 pixels in xterm's default font), then
    // one line printed after 2.5 s, then the window closes 1.5 s later.
    rig::Program blinking(display, {"xterm", "-title", "caret", "-geometry", "40x5", "-bc", "-bcf", "300", "-bcn", "300",
                                    "-e", "sh", "-c", "sleep 5; echo printed; sleep 2"});
    rig::Agent agent(display);
    const std::string id = windowId(agent, "caret");
    ASSERT_TRUE(rig::waitUntil([&] {
        return agent.requestJson(R"({"op":"settle","id":")" + id + R"(","quiet":200,"minArea":200,"timeout":1000})")["ok"].boolean();
    }));
    // The caret alone: never quiet for a second, unless its box is too small to count.
    EXPECT_EQ(agent.request(R"({"op":"settle","id":")" + id + R"(","quiet":1000,"timeout":1500})"),
              R"({"changed":true,"error":"still changing","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"settle","id":")" + id + R"(","quiet":300,"timeout":1500,"minArea":200})"),
              R"({"changed":false,"ok":true})");
    // The printed line is a change of a whole line's width.
    EXPECT_EQ(agent.request(R"({"op":"settle","id":")" + id + R"(","until":"change","minArea":200,"timeout":5000})"),
              R"({"changed":true,"ok":true})");
    // The window closes during this wait.
    EXPECT_EQ(agent.request(R"({"op":"settle","id":")" + id + R"(","quiet":3000,"timeout":5000,"minArea":200})"),
              R"({"error":"window )" + id + R"( closed","ok":false})");
}

TEST(Settle, WithoutADisplayItSaysSo)
{
    rig::RigDisplay display({.windowManager = false});
    // A display number no server has: the agent finds nothing there, whatever other rigs do.
    rig::Agent agent(display, {"DISPLAY=:65000"});
    EXPECT_EQ(agent.request(R"({"op":"settle"})"), R"({"error":"no X display","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"settle","id":"123"})"), R"({"error":"no X display","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"clipboard"})"), R"({"error":"no X display","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"clipboard","text":"x"})"), R"({"error":"no X display","ok":false})");
}

}  // namespace
