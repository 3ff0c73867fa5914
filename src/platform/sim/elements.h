// The simulated desktop's accessibility elements: a tree per window that tests seed, and the
// changes act makes to it (pressing counts presses, toggling checks, expanding shows children).
#pragma once

#include "platform/elements.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ElementModel {
    // Each window's element tree; refs in it name elements for act. A window not listed shows
    // no elements.
    std::map<uint32_t, platform::Element> trees;
    // Why no accessibility service answers; nothing while one does.
    std::optional<std::string> unavailable;
    // Every action done and value set, as "press e3" or "setValue e5", in order.
    std::vector<std::string> performed;
    // Changes that happen while a caller waits for one: each wait applies the front one.
    std::vector<std::function<void(ElementModel&)>> pendingChanges;
    // Actions the application declines.
    std::vector<std::string> refusedActions;
};

// The one model of the process; sim::reset() empties it.
ElementModel& elementModel();
void resetElements();

// A small dialog-like tree for a window: a text field "Name", a password field "Password"
// (holding a secret), a check box "Remember me", a combo box "Size" whose list shows when
// expanded, and the buttons "OK" and "Cancel". Refs are "w<window>.<n>".
platform::Element sampleTree(uint32_t window, const platform::Rect& frame, const std::string& title);

// The element a ref names in any window's tree; null when none has it.
platform::Element* findElement(const std::string& ref);

}  // namespace sim
