// A fake of the macOS Accessibility layer (platform/macos/ax_layer.h) for the window rules'
// tests: applications with window elements whose calls can be made to fail, and the calls made.
#pragma once

#include "platform/macos/ax_layer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace axfake {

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
};

struct Application {
    bool running = true;
    bool answers = true;  // answers accessibility requests
    std::vector<size_t> windows;  // indexes into State::elements, in the application's order
};

struct State {
    std::vector<Element> elements;
    std::map<int32_t, Application> applications;
    std::vector<std::string> calls;  // "copyWindows", "setSize", "setFrontmost 60", …, in order
};

// The one fake of the process, emptied by reset.
State& state();
void reset();

// Adds a window element to its (running) application; its index in State::elements.
size_t addWindow(uint32_t id, int32_t pid, const platform::Rect& frame);

}  // namespace axfake
