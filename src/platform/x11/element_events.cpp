#include "platform/x11/element_events.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace x11 {

// AT-SPI's states by the names its events give them, in the order of their numbers.
static constexpr const char* stateNames[] = {
    "invalid", "active", "armed", "busy", "checked", "collapsed", "defunct", "editable", "enabled", "expandable",
    "expanded", "focusable", "focused", "has-tooltip", "horizontal", "iconified", "modal", "multi-line",
    "multiselectable", "opaque", "pressed", "resizable", "selectable", "selected", "sensitive", "showing",
    "single-line", "stale", "transient", "vertical", "visible", "manages-descendants", "indeterminate", "required",
    "truncated", "animated", "invalid-entry", "supports-autocompletion", "selectable-text", "is-default", "visited",
    "checkable", "has-popup", "read-only"};

bool changesSnapshot(const Event& event, const std::unordered_map<std::string, KeptElement>& elements)
{
    static constexpr std::string_view applicationPath = "/org/a11y/atspi/accessible/root";
    const auto at = elements.find(event.path);
    const KeptElement* element = at == elements.end() ? nullptr : &at->second;
    switch (event.kind) {
    case Event::Kind::window:
    case Event::Kind::other:
        return true;
    case Event::Kind::focus:
    case Event::Kind::removed:
        return element != nullptr;
    case Event::Kind::added:
        // Made for the snapshot's own reading, or below an element it does not hold.
        return !element && event.text && (elements.count(*event.text) || *event.text == applicationPath);
    case Event::Kind::object:
        break;
    }
    if (!element) return event.member == "ChildrenChanged" && event.path == applicationPath;
    if (event.member == "StateChanged") {
        if (event.detail == "defunct") return event.number != 0;
        const auto* named = std::find_if(std::begin(stateNames), std::end(stateNames),
                                         [&](const char* name) { return event.detail == name; });
        if (named == std::end(stateNames)) return true;
        const size_t state = size_t(named - std::begin(stateNames));
        return bool((element->states[state / 32] >> (state % 32)) & 1u) != (event.number != 0);
    }
    if (event.member == "PropertyChange") {
        if (event.detail == "accessible-name") return !event.text || *event.text != element->name;
        if (event.detail == "accessible-description") return !event.text || *event.text != element->description;
        if (event.detail == "accessible-parent") return !event.text || *event.text != element->parent;
        if (event.detail == "accessible-role") return !event.hasNumber || uint32_t(event.number) != element->role;
        // The toolkit's own properties of the object behind the element (GTK's "widget").
        return event.detail.rfind("accessible-", 0) == 0;
    }
    // The caret and the selected text are not in a snapshot.
    return event.member != "TextCaretMoved" && event.member != "TextSelectionChanged";
}

}  // namespace x11
