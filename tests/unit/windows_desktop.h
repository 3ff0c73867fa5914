// Seeding the simulated desktop with windows for the window tests.
#pragma once

#include "protocol/json.h"
#include "protocol/reply.h"
#include "windows/inventory.h"
#include "windows/placement.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace windowtest {

using platform::Rect;
using platform::WindowProperties;
using platform::WindowProperty;

inline WindowProperties boundsMap(const Rect& r)
{
    return {{"X", WindowProperty{r.x}}, {"Y", WindowProperty{r.y}}, {"Width", WindowProperty{r.width}},
            {"Height", WindowProperty{r.height}}};
}

// A window map that passes every filter.
inline WindowProperties windowMap(uint32_t id, int32_t pid, const Rect& bounds, const std::string& title = "title",
                                  const std::string& app = "app")
{
    return {{platform::kCGWindowLayer, WindowProperty{0.0}},
            {platform::kCGWindowNumber, WindowProperty{double(id)}},
            {platform::kCGWindowOwnerPID, WindowProperty{double(pid)}},
            {platform::kCGWindowBounds, WindowProperty{boundsMap(bounds)}},
            {platform::kCGWindowAlpha, WindowProperty{1.0}},
            {platform::kCGWindowOwnerName, WindowProperty{app}},
            {platform::kCGWindowName, WindowProperty{title}}};
}

// Adds a window to the end of the window list and as an element of its (running) application.
inline size_t addWindow(uint32_t id, int32_t pid, const Rect& frame)
{
    auto& d = sim::desktop();
    d.windowList->push_back(windowMap(id, pid, frame));
    sim::Element element;
    element.pid = pid;
    element.number = id;
    element.frame = frame;
    d.elements.push_back(element);
    d.applications[pid].windows.push_back(d.elements.size() - 1);
    return d.elements.size() - 1;
}

// The one screen of a 1440 × 900 display with a 25-point menu bar.
inline platform::Screen laptopScreen()
{
    return {{0, 0, 1440, 900}, {0, 0, 1440, 875}};
}

// The encoded reply of a window operation's handler to a request line.
inline std::string request(const std::string& line)
{
    const auto parsed = protocol::parseRequest(line);
    EXPECT_TRUE(parsed) << line;
    const protocol::Request r = parsed.value_or(protocol::Request{});
    const std::string op = protocol::readText(r, "op").value_or("");
    protocol::Reply reply = op == "windows"    ? windows::handleWindows(r)
                           : op == "activate" ? windows::handleActivate(r)
                           : op == "fit"      ? windows::handleFit(r)
                           : op == "restore"  ? windows::handleRestore(r)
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
