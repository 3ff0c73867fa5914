// A fake of the macOS Accessibility layer (platform/macos/ax_layer.h) for the window and element
// rules' tests: applications with window elements whose calls can be made to fail, the controls
// inside those windows, and the calls made.
#pragma once

#include "platform/macos/ax_layer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace axfake {

// A control (or a window's own element) as the application shows it.
struct Node {
    std::string role, subrole, title, description;
    std::optional<std::string> text;  // a value of text
    std::optional<double> number;     // a value of a number
    std::optional<platform::Rect> frame;
    std::optional<bool> enabled, focused, selected, expanded;
    std::vector<std::string> actions;
    std::set<std::string> settable;   // attributes that can be written
    std::vector<size_t> children;     // indexes into State::nodes
    bool gone = false;                // closed: every request about it fails
};

// A window element.
struct Element {
    int32_t pid = 0;
    // The window-server number; nothing when the element cannot report one.
    std::optional<uint32_t> number;
    platform::Rect frame;
    bool minimized = false;
    // Calls to fail, by name ("copyPosition", "copySize", "setPosition", "setSize",
    // "getWindowNumber"): each call takes the front entry, true meaning it fails.
    std::map<std::string, std::deque<bool>> failures;
    // Its own element among State::nodes; nothing when it shows no controls.
    std::optional<size_t> node;
};

struct Application {
    bool running = true;
    bool answers = true;  // answers accessibility requests
    std::vector<size_t> windows;  // indexes into State::elements, in the application's order
};

struct State {
    bool trusted = true;  // the system lets this process use other applications' elements
    // Waits for a notification that pass before one comes; negative: none ever comes.
    int noticeAfter = -1;
    std::vector<double> awaited;  // the seconds each wait for a notification was given
    std::vector<Element> elements;
    std::vector<Node> nodes;
    std::map<int32_t, Application> applications;
    // "copyWindows", "setSize", "setFrontmost 60", "copyAttributes 3", "AXPress 3",
    // "AXValue 3 = text", …, in order (numbers are node indexes)
    std::vector<std::string> calls;
};

// The one fake of the process, emptied by reset.
State& state();
void reset();

// Adds a window element to its (running) application; its index in State::elements.
size_t addWindow(uint32_t id, int32_t pid, const platform::Rect& frame);

// Adds a control below the node `parent` (none: a root); its index in State::nodes.
size_t addNode(const Node& node, std::optional<size_t> parent = std::nullopt);

}  // namespace axfake
