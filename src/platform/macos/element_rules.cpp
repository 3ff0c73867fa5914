#include "platform/macos/element_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace {

using macos::AXAnswer;
using macos::AXElement;
using macos::AXOutcome;
using macos::ElementRead;
using platform::Fault;
using platform::failure;

// The attributes read for every element, in one request, in this order.
enum Attribute { role, subrole, title, description, value, position, size, enabled, focused, selected, expanded, children };

const std::vector<std::string>& attributeNames()
{
    static const std::vector<std::string> names = {"AXRole",     "AXSubrole", "AXTitle",   "AXDescription",
                                                   "AXValue",    "AXPosition", "AXSize",   "AXEnabled",
                                                   "AXFocused",  "AXSelected", "AXExpanded", "AXChildren"};
    return names;
}

// The shared word of each role; roles not listed keep their own name.
const std::map<std::string, std::string, std::less<>> sharedRoles = {
    {"AXWindow", "window"}, {"AXSheet", "dialog"}, {"AXDrawer", "dialog"}, {"AXPopover", "dialog"},
    {"AXButton", "button"}, {"AXMenuButton", "button"}, {"AXDisclosureTriangle", "button"},
    {"AXCheckBox", "check box"}, {"AXRadioButton", "radio button"}, {"AXTextField", "text field"},
    {"AXTextArea", "text field"}, {"AXSearchField", "text field"}, {"AXComboBox", "combo box"},
    {"AXPopUpButton", "combo box"}, {"AXMenu", "menu"}, {"AXMenuBar", "menu bar"}, {"AXMenuItem", "menu item"},
    {"AXMenuBarItem", "menu item"}, {"AXList", "list"}, {"AXTable", "table"}, {"AXOutline", "tree"},
    {"AXRow", "row"}, {"AXCell", "cell"}, {"AXTabGroup", "tab list"}, {"AXSlider", "slider"},
    {"AXIncrementor", "spin button"}, {"AXLink", "link"}, {"AXStaticText", "label"}, {"AXImage", "image"},
    {"AXGroup", "group"}, {"AXScrollArea", "group"}, {"AXSplitGroup", "group"}, {"AXLayoutArea", "group"},
    {"AXToolbar", "toolbar"}, {"AXScrollBar", "scroll bar"}, {"AXProgressIndicator", "progress bar"},
    {"AXWebArea", "document"}, {"AXHeading", "heading"}, {"AXApplication", "application"},
    {"AXSplitter", "separator"}, {"AXValueIndicator", "slider"},
};

// Roles whose value is a state (checked, mixed), never shown as a value.
bool toggles(const ElementRead& read)
{
    return read.role == "AXCheckBox" || read.role == "AXRadioButton";
}

// Roles whose value a person types or drags.
bool takesValue(const std::string& role)
{
    return role == "AXTextField" || role == "AXTextArea" || role == "AXSearchField" || role == "AXComboBox" ||
           role == "AXSlider" || role == "AXIncrementor";
}

bool isSecure(const ElementRead& read)
{
    return read.subrole == "AXSecureTextField";
}

bool has(const std::vector<std::string>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::optional<bool> booleanOf(const AXAnswer& answer)
{
    if (answer.kind != AXAnswer::Kind::boolean) return std::nullopt;
    return answer.boolean;
}

std::string textOf(const AXAnswer& answer)
{
    return answer.kind == AXAnswer::Kind::text ? answer.text : std::string();
}

platform::Failure outcomeFailure(AXOutcome outcome)
{
    switch (outcome) {
    case AXOutcome::invalidElement: return failure(Fault::gone, "the element is gone");
    case AXOutcome::notTrusted: return failure(Fault::denied, "accessibility access is not granted");
    case AXOutcome::cannotComplete: return failure(Fault::timedOut, "the application did not answer in time");
    case AXOutcome::unsupported: return failure(Fault::unsupported, "the element does not offer this");
    default: return failure(Fault::refused, "the application refused");
    }
}

platform::Status statusOf(AXOutcome outcome)
{
    if (outcome == AXOutcome::success) return {};
    return outcomeFailure(outcome);
}

// The element and its descendants, `depth` levels down (negative: all), until the deadline.
platform::Element walk(macos::ElementTable& table, const AXElement& element, ElementRead& read, const std::string& ref,
                       int depth, std::chrono::steady_clock::time_point deadline, bool& complete)
{
    platform::Element out = macos::describe(element, read, ref);
    if (read.children.empty()) return out;
    if (depth == 0) {
        complete = false;
        return out;
    }
    for (macos::AXElementRef& child : read.children) {
        if (std::chrono::steady_clock::now() >= deadline) {
            complete = false;
            break;
        }
        ElementRead childRead = macos::readAttributes(*child);
        if (!childRead.exists) continue;
        const auto [childRef, kept] = table.keep(std::move(child));
        out.children.push_back(walk(table, *kept, childRead, childRef, depth < 0 ? -1 : depth - 1, deadline, complete));
    }
    return out;
}

std::mutex tableLock;

// The element a reference names, read now; gone when there is none or it no longer answers.
platform::Result<std::pair<AXElement*, ElementRead>> lookUp(const std::string& ref)
{
    AXElement* element = macos::elementTable().find(ref);
    if (!element) return failure(Fault::gone, "no such element");
    ElementRead read = macos::readAttributes(*element);
    if (!read.exists) return failure(Fault::gone, "the element is gone");
    return std::pair<AXElement*, ElementRead>(element, std::move(read));
}

}  // namespace

namespace macos {

ElementRead readAttributes(const AXElement& element)
{
    ElementRead read;
    std::vector<AXAnswer> answers;
    if (copyAttributes(element, attributeNames(), answers) != AXOutcome::success) return read;
    answers.resize(attributeNames().size());
    read.exists = answers[role].kind != AXAnswer::Kind::none;
    read.role = textOf(answers[role]);
    read.subrole = textOf(answers[subrole]);
    read.title = textOf(answers[title]);
    read.description = textOf(answers[description]);
    if (answers[value].kind == AXAnswer::Kind::text) {
        read.value = answers[value].text;
    } else if (answers[value].kind == AXAnswer::Kind::number) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", answers[value].number);
        read.value = buffer;
        read.number = answers[value].number;
    }
    // A place on the screen only when both the position and the size were read.
    if (answers[position].kind == AXAnswer::Kind::point && answers[size].kind == AXAnswer::Kind::size)
        read.frame = {answers[position].point.x, answers[position].point.y, answers[size].size.width,
                      answers[size].size.height};
    read.enabled = booleanOf(answers[enabled]);
    read.focused = booleanOf(answers[focused]);
    read.selected = booleanOf(answers[selected]);
    read.expanded = booleanOf(answers[expanded]);
    if (answers[children].kind == AXAnswer::Kind::elements) read.children = std::move(answers[children].elements);
    read.actionNames = copyActionNames(element);
    return read;
}

std::string sharedRole(const std::string& role, const std::string& subrole)
{
    if (role == "AXRadioButton" && subrole == "AXTabButton") return "tab";
    if ((role == "AXWindow" && subrole == "AXDialog") || subrole == "AXSystemDialog") return "dialog";
    const auto shared = sharedRoles.find(role);
    return shared != sharedRoles.end() ? shared->second : role;
}

std::vector<std::string> sharedActions(const AXElement& element, const ElementRead& read)
{
    std::vector<std::string> actions;
    const auto add = [&](const char* word) {
        if (!has(actions, word)) actions.emplace_back(word);
    };
    if (has(read.actionNames, "AXPress") || has(read.actionNames, "AXConfirm")) {
        add("press");
        if (toggles(read)) add("toggle");
    }
    if (read.focused) add("focus");
    if (read.value && takesValue(read.role) && isSettable(element, "AXValue")) add("setValue");
    if (has(read.actionNames, "AXPick") || (read.selected && isSettable(element, "AXSelected"))) add("select");
    if (read.expanded) add(*read.expanded ? "collapse" : "expand");
    if (has(read.actionNames, "AXScrollToVisible")) add("scrollTo");
    if (has(read.actionNames, "AXShowMenu")) add("showMenu");
    return actions;
}

platform::Element describe(const AXElement& element, const ElementRead& read, const std::string& ref)
{
    platform::Element out;
    out.ref = ref;
    out.platformRole = read.role;
    out.role = sharedRole(read.role, read.subrole);
    out.name = !read.title.empty() ? read.title : read.description;
    if (!read.title.empty()) out.description = read.description;
    // A password field's text goes nowhere.
    if (!isSecure(read) && !toggles(read)) out.value = read.value;
    out.frame = read.frame;
    const auto state = [&](bool on, const char* word) {
        if (on) out.states.emplace_back(word);
    };
    const bool onScreen = read.frame.width > 0 && read.frame.height > 0;
    state(read.enabled.value_or(true), "enabled");
    state(read.focused.has_value(), "focusable");
    state(read.focused.value_or(false), "focused");
    state(read.selected.has_value(), "selectable");
    state(read.selected.value_or(false), "selected");
    state(toggles(read) && read.number == 1.0, "checked");
    state(toggles(read) && read.number == 2.0, "mixed");
    state(read.expanded.has_value(), "expandable");
    state(read.expanded.value_or(false), "expanded");
    state(out.role == "text field", "editable");
    state(onScreen, "visible");
    state(onScreen, "showing");
    state(read.role == "AXTextArea", "multiline");
    state(isSecure(read), "password");
    out.actions = sharedActions(element, read);
    return out;
}

std::pair<std::string, const AXElement*> ElementTable::keep(AXElementRef element)
{
    const size_t hash = elementHash(*element);
    const auto range = byHash_.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (sameElement(*kept_[it->second], *element)) return {"e" + std::to_string(it->second + 1), kept_[it->second].get()};
    kept_.push_back(std::move(element));
    byHash_.emplace(hash, kept_.size() - 1);
    return {"e" + std::to_string(kept_.size()), kept_.back().get()};
}

AXElement* ElementTable::find(const std::string& ref) const
{
    if (ref.size() < 2 || ref.size() > 12 || ref[0] != 'e' || ref[1] == '0') return nullptr;
    size_t index = 0;
    for (size_t i = 1; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return nullptr;
        index = index * 10 + static_cast<size_t>(ref[i] - '0');
    }
    return index >= 1 && index <= kept_.size() ? kept_[index - 1].get() : nullptr;
}

ElementTable& elementTable()
{
    static ElementTable table;
    return table;
}

AXElementRef windowElement(const platform::ElementWindow& window)
{
    AXElementRef application = applicationElement(window.pid);
    if (!application) return nullptr;
    auto windows = copyWindows(*application);
    if (!windows) return nullptr;
    for (AXElementRef& candidate : *windows)
        if (getWindowNumber(*candidate) == window.id) return std::move(candidate);
    return nullptr;
}

platform::Result<platform::ElementTree> snapshotElements(const platform::ElementWindow& window, const std::string* start,
                                                         const platform::ElementLimits& limits)
{
    if (!accessibilityTrusted()) return failure(Fault::denied, "accessibility access is not granted");
    std::lock_guard<std::mutex> hold(tableLock);
    ElementTable& table = elementTable();
    const AXElement* top = nullptr;
    std::string ref;
    if (start) {
        top = table.find(*start);
        if (!top) return failure(Fault::gone, "no such element");
        ref = *start;
    } else {
        AXElementRef found = windowElement(window);
        if (!found) return failure(Fault::unsupported, "the window's application shows no element for this window");
        std::tie(ref, top) = table.keep(std::move(found));
    }
    ElementRead read = readAttributes(*top);
    if (!read.exists) return failure(Fault::gone, start ? "no such element" : "the window's element is gone");
    platform::ElementTree tree;
    tree.root = walk(table, *top, read, ref, limits.depth, limits.deadline, tree.complete);
    return tree;
}

platform::Result<platform::Element> readElement(const std::string& ref)
{
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = lookUp(ref);
    if (!found) return found.error();
    return describe(*found->first, found->second, ref);
}

platform::Status performElementAction(const std::string& ref, const std::string& action)
{
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = lookUp(ref);
    if (!found) return found.error();
    AXElement& element = *found->first;
    const ElementRead& read = found->second;
    if (action == "setValue" || !has(sharedActions(element, read), action))
        return failure(Fault::unsupported, "the element does not offer " + action);
    if (action == "press" || action == "toggle")
        return statusOf(performAction(element, has(read.actionNames, "AXPress") ? "AXPress" : "AXConfirm"));
    if (action == "focus") return statusOf(setBoolean(element, "AXFocused", true));
    if (action == "select") {
        if (has(read.actionNames, "AXPick")) return statusOf(performAction(element, "AXPick"));
        return statusOf(setBoolean(element, "AXSelected", true));
    }
    if (action == "expand" || action == "collapse") return statusOf(setBoolean(element, "AXExpanded", action == "expand"));
    if (action == "scrollTo") return statusOf(performAction(element, "AXScrollToVisible"));
    return statusOf(performAction(element, "AXShowMenu"));
}

platform::Status setElementValue(const std::string& ref, const std::string& value)
{
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = lookUp(ref);
    if (!found) return found.error();
    AXElement& element = *found->first;
    const ElementRead& read = found->second;
    if (!has(sharedActions(element, read), "setValue")) return failure(Fault::unsupported, "the element takes no value");
    // An element holding a number takes a number: the whole text must be one, and finite.
    if (read.number) {
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        if (value.empty() || !end || *end != '\0' || !std::isfinite(n)) return failure(Fault::invalid, "the element takes a number");
        return statusOf(setNumber(element, "AXValue", n));
    }
    return statusOf(setText(element, "AXValue", value));
}

// Elements that appear, close, or change their value or title, and menus that open or close: what
// a wait for an element to appear or go needs to hear of. A slice of run loop at a time, so that
// the deadline holds even should the run loop return late.
platform::Result<bool> waitForElementChange(const platform::ElementWindow& window,
                                            std::chrono::steady_clock::time_point deadline)
{
    static const std::vector<std::string> notifications = {"AXCreated",      "AXUIElementDestroyed", "AXValueChanged",
                                                           "AXTitleChanged", "AXMenuOpened",         "AXMenuClosed"};
    constexpr double sliceSeconds = 0.25;
    AXWatchRef watch = watchApplication(window.pid, notifications);
    if (!watch) return failure(Fault::unsupported, "changes of elements are not reported here");
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const double left = std::chrono::duration<double>(deadline - now).count();
        if (awaitNotification(*watch, std::min(left, sliceSeconds))) return true;
    }
}

}  // namespace macos
