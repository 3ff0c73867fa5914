// The controls inside other applications' windows, as their accessibility service shows them:
// read a window's tree of elements, act on one element, set its value, and wait for changes.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One control or container of a window.
struct Element {
    // Names the element to later calls for as long as the element exists; opaque.
    std::string ref;
    // Lower-case words shared by every platform ("button", "text field", "menu item", ...);
    // the platform's own name of the role when no shared word fits.
    std::string role;
    // The platform's own name of the role, for callers that need the finer distinction.
    std::string platformRole;
    std::string name;
    std::string description;  // empty when it has none
    // Its text or number as text; nothing when it has none, and never for a password field.
    std::optional<std::string> value;
    // Global display coordinates (the primary screen's top-left, y down); all zero when the
    // element has no place on the screen.
    Rect frame;
    // Lower-case words: "enabled", "focusable", "focused", "selectable", "selected", "checked",
    // "mixed", "expandable", "expanded", "editable", "visible", "showing" (on the screen), "modal",
    // "multiline", "password".
    std::vector<std::string> states;
    // What act may do with it, in the shared words: "press", "focus", "setValue", "toggle",
    // "select", "expand", "collapse", "scrollTo", "showMenu".
    std::vector<std::string> actions;
    std::vector<Element> children;
};

// The window whose elements are wanted, as the window list shows it.
struct ElementWindow {
    uint32_t id = 0;
    int32_t pid = 0;
    std::string title;
    Rect frame;  // global display coordinates
};

struct ElementLimits {
    // Levels below the start element to read; negative reads them all.
    int depth = -1;
    // When reading stops, with what was read so far.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

struct ElementTree {
    Element root;
    // False when the depth or the deadline left elements out.
    bool complete = true;
};

// Makes the accessibility service ready for the calls below (connects to it and asks for the
// change reports that kept snapshots rely on), so that a caller can do it on a worker thread
// while it waits for something else; the calls do it themselves when it was not done. A failure
// shows in the call that follows.
void prepareElements();

// The window's elements: its own element with, below it, its controls and whatever its
// application shows for it (open menus, popups, its dialogs); with `start`, that element and
// what is below it instead. Fails noDesktop when no accessibility service answers (the detail
// says what to start), gone when the window or `start` no longer exists, unsupported when the
// window's application shows no elements.
Result<ElementTree> snapshotElements(const ElementWindow& window, const std::string* start, const ElementLimits& limits);

// The element a reference names, without its children. Fails gone when it no longer exists.
Result<Element> readElement(const std::string& ref);

// Does one of the element's actions (a word of Element::actions other than "setValue").
// Fails gone when the element no longer exists, unsupported when it does not offer the action,
// refused when the application declined it.
Status performElementAction(const std::string& ref, const std::string& action);

// Replaces the element's text, or sets its number (a value given as a decimal number).
// Fails gone, unsupported when it takes no value, invalid for a number it cannot read, refused
// when the application declined it.
Status setElementValue(const std::string& ref, const std::string& value);

// Waits until the window's application reports a change of its elements, or until the deadline:
// true after a change, false at the deadline or, sooner, once `stopWaiting` (asked every few
// milliseconds) returns true. Fails unsupported where the platform reports no changes (the caller
// looks again from time to time instead).
Result<bool> waitForElementChange(const ElementWindow& window, std::chrono::steady_clock::time_point deadline,
                                  bool (*stopWaiting)());

}  // namespace platform
