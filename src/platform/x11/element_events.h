// Whether an accessibility event changed what a kept snapshot of a window holds: plain rules
// over what the event says and what the snapshot holds of its element, apart from the bus, so
// that they can be checked case by case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace x11 {

// One accessibility event: as much of it as tells whether it changed what a snapshot holds.
struct Event {
    // other: of an interface, or in a shape, not known here (always a change).
    enum class Kind { object, window, focus, added, removed, other } kind = Kind::other;
    std::string member;  // of Object events: StateChanged, PropertyChange, ChildrenChanged...
    std::string path;    // the element it is about
    std::string detail;  // the state or property named
    int32_t number = 0;  // a state's new value, a role
    std::optional<std::string> text;  // a name's or description's new value, a parent's path
    bool hasNumber = false;
};

// What a kept snapshot holds of one element, against which an event is judged.
struct KeptElement {
    std::array<uint32_t, 2> states{};
    uint32_t role = 0;
    std::string name, description;
    std::string parent;  // path
};

// Applications report much that changes nothing of a snapshot: GTK 3 reports every element it
// makes for a reader, its internal properties, and states set again to the value they had.
// Every other event counts, as does any about the application itself (a new window or popup).
// `elements` are the snapshot's, by path.
bool changesSnapshot(const Event& event, const std::unordered_map<std::string, KeptElement>& elements);

}  // namespace x11
