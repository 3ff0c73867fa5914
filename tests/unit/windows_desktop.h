// Seeding the simulated desktop with windows for the window tests.
#pragma once

#include "protocol/json.h"
#include "protocol/reply.h"
#include "jsonl/windows.h"
#include "windows/inventory.h"
#include "windows/placement.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace windowtest {

using platform::Rect;

// A window as the desktop lists it.
inline platform::Window windowMap(uint32_t id, int32_t pid, const Rect& bounds, const std::string& title = "title",
                                  const std::string& app = "app")
{
    platform::Window window;
    window.id = id;
    window.pid = pid;
    window.title = title;
    window.app = app;
    window.frame = bounds;
    return window;
}

// Adds a window to the end of the window list, of a running application.
inline void addWindow(uint32_t id, int32_t pid, const Rect& frame)
{
    auto& d = sim::desktop();
    d.windowList->push_back(windowMap(id, pid, frame));
    d.applications[pid];
}

// Moves a listed window to the end of the minimised ones.
inline void minimiseWindow(uint32_t id)
{
    auto& d = sim::desktop();
    auto& shown = *d.windowList;
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const platform::Window& w) { return w.id == id; });
    ASSERT_NE(found, shown.end()) << id;
    d.minimizedWindowList->push_back(*found);
    shown.erase(found);
}

// The one screen of a 1440 × 900 display with a 25-point menu bar.
inline platform::Screen laptopScreen()
{
    return {{0, 0, 1440, 900}, {0, 25, 1440, 875}};
}

// The encoded reply of a window operation's handler to a request line.
inline std::string request(const std::string& line)
{
    const auto parsed = protocol::parseRequest(line);
    EXPECT_TRUE(parsed) << line;
    const protocol::Request r = parsed.value_or(protocol::Request{});
    const std::string op = protocol::readText(r, "op").value_or("");
    protocol::Reply reply = op == "windows"    ? jsonl::handleWindows(r)
                           : op == "activate" ? jsonl::handleActivate(r)
                           : op == "fit"      ? jsonl::handleFit(r)
                           : op == "restore"  ? jsonl::handleRestore(r)
                                              : protocol::ok(false, {{"error", "unknown op"}});
    std::string out;
    protocol::encodeReply(reply, out);
    return out;
}

inline void expectFrame(const Rect& actual, const Rect& expected)
{
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

}  // namespace windowtest
