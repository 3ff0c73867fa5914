/*
 * Answers the platform's element calls from an in-memory model with one tree per window. Snapshots
 * and reads look an element up by ref and return copies, while actions and value writes change the
 * found element in place and log themselves in the model. The calls share the single model behind
 * elementModel(), and each ref lookup goes through the same depth-first search. Password values
 * stay in the model and are taken out only of the copies handed back.
 */
#include "platform/sim/elements.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sim {

using platform::Element;
using platform::Fault;
using platform::failure;

static bool has(const std::vector<std::string>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Removes every copy of the state before adding it, so a state is listed at most once however
// often it is set. Clearing a state that is absent does nothing.
static void setState(Element& element, const std::string& state, bool on)
{
    auto& states = element.states;
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (on) states.push_back(state);
}

// Tests the element before its children, so the first match in pre-order wins. The parent is
// written while the recursion unwinds: the innermost caller fills it first, and the null test
// keeps outer ancestors from overwriting it. It must therefore be null on entry, and it stays null
// when the match is the top element.
static Element* findIn(Element& element, const std::string& ref, Element** parent)
{
    if (element.ref == ref) return &element;
    for (Element& child : element.children) {
        if (Element* found = findIn(child, ref, parent)) {
            if (parent && !*parent) *parent = &element;
            return found;
        }
    }
    return nullptr;
}

// Goes through the windows in ascending id order, so if two trees used the same ref the lower
// window id would win. The result points into the model and dangles once the tree holding it is
// replaced or its vector of children reallocates.
static Element* findWithParent(const std::string& ref, Element** parent)
{
    for (auto& [window, root] : elementModel().trees)
        if (Element* found = findIn(root, ref, parent)) return found;
    return nullptr;
}

static void unfocusAll(Element& element)
{
    setState(element, "focused", false);
    for (Element& child : element.children) unfocusAll(child);
}

// The tree cut to `depth` levels below its top; complete turns false where something was cut.
static Element cut(const Element& element, int depth, bool& complete)
{
    Element copy = element;
    // With the sample tree and depth 1, the window and its five children are kept, and complete
    // turns false because the combo box and the button group still have children of their own.
    if (depth == 0) {
        if (!copy.children.empty()) complete = false;
        copy.children.clear();
        return copy;
    }
    // The children are rebuilt from cut copies. A collapsed container returns without touching
    // complete, since what it hides does not count as cut off.
    copy.children.clear();
    // Collapsed containers show nothing below them.
    if (has(element.states, "expandable") && !has(element.states, "expanded")) return copy;
    // The flag is shared by all branches and is only ever turned false, so one cut anywhere below
    // marks the whole result.
    for (const Element& child : element.children) copy.children.push_back(cut(child, depth - 1, complete));
    return copy;
}

// The model is built on the first call and lives until the process ends; each call returns the
// same object.
ElementModel& elementModel()
{
    static ElementModel model;
    return model;
}

void resetElements()
{
    // Assigns over the existing object, so references from elementModel() stay valid, but element
    // pointers found earlier do not.
    elementModel() = ElementModel{};
}

Element* findElement(const std::string& ref)
{
    return findWithParent(ref, nullptr);
}

// Refs are numbered in the order of the make calls, so moving one shifts the refs after it. For
// window 7 the root is w7.0, the fields w7.1 and w7.2, the check box w7.3, the combo box w7.4, its
// list w7.5 with items w7.6 and w7.7, the group w7.8, OK w7.9 and Cancel w7.10. The tree is only
// returned; the caller puts it into the model.
Element sampleTree(uint32_t window, const platform::Rect& frame, const std::string& title)
{
    const std::string prefix = "w" + std::to_string(window) + ".";
    int next = 0;
    const auto make = [&](std::string role, std::string platformRole, std::string name, platform::Rect box,
                          std::vector<std::string> states, std::vector<std::string> actions) {
        Element e;
        e.ref = prefix + std::to_string(next++);
        e.role = std::move(role);
        e.platformRole = std::move(platformRole);
        e.name = std::move(name);
        // Boxes are given relative to the window and stored in the frame's coordinates: with the
        // frame at 100, 50 the Name field at 10, 30 lands at 110, 80.
        e.frame = {frame.x + box.x, frame.y + box.y, box.width, box.height};
        e.states = std::move(states);
        e.actions = std::move(actions);
        return e;
    };
    Element root = make("window", "frame", title, {0, 0, frame.width, frame.height}, {"enabled", "showing"}, {});
    Element nameField = make("text field", "entry", "Name", {10, 30, 200, 24},
                             {"enabled", "editable", "focusable", "showing"}, {"focus", "setValue"});
    nameField.value = "";
    Element password = make("text field", "password text", "Password", {10, 60, 200, 24},
                            {"enabled", "editable", "focusable", "showing", "password"}, {"focus", "setValue"});
    password.value = "hunter2";  // what the application holds; never shown
    Element remember = make("check box", "check box", "Remember me", {10, 90, 200, 20},
                            {"enabled", "focusable", "showing"}, {"press", "toggle", "focus"});
    // Starts collapsed, being expandable without expanded, so snapshots leave its list out until
    // an action opens it.
    Element size = make("combo box", "combo box", "Size", {10, 120, 120, 24},
                        {"enabled", "focusable", "expandable", "showing"}, {"press", "expand", "focus"});
    size.value = "Small";
    Element list = make("list", "list", "", {10, 146, 120, 60}, {"enabled", "showing"}, {});
    for (const char* item : {"Small", "Large"})
        list.children.push_back(make("list item", "list item", item, {10, 146, 120, 20},
                                     {"enabled", "selectable", "showing"}, {"select"}));
    list.children.front().states.push_back("selected");
    size.children.push_back(std::move(list));
    Element buttons = make("group", "panel", "", {10, 220, 200, 30}, {"enabled", "showing"}, {});
    buttons.children.push_back(make("button", "push button", "OK", {10, 220, 90, 30},
                                    {"enabled", "focusable", "showing"}, {"press", "focus"}));
    buttons.children.push_back(make("button", "push button", "Cancel", {110, 220, 90, 30},
                                    {"enabled", "focusable", "showing"}, {"press", "focus"}));
    root.children = {std::move(nameField), std::move(password), std::move(remember), std::move(size), std::move(buttons)};
    return root;
}

}  // namespace sim

namespace platform {

using sim::elementModel;

// The simulated desktop's elements need nothing made ready.
void prepareElements()
{
}

// The checks run in a fixed order: no service gives noDesktop, a window without a tree gives
// unsupported, and a start ref that is not found gives gone. Without a start the snapshot begins
// at the window's root.
Result<ElementTree> snapshotElements(const ElementWindow& window, const std::string* start, const ElementLimits& limits)
{
    auto& model = elementModel();
    if (model.unavailable) return failure(Fault::noDesktop, *model.unavailable);
    const auto tree = model.trees.find(window.id);
    if (tree == model.trees.end()) return failure(Fault::unsupported, "the window's application shows no elements");
    const Element* top = &tree->second;
    if (start) {
        top = sim::findElement(*start);
        if (!top) return failure(Fault::gone, "no such element");
    }
    ElementTree result;
    // A negative depth stands for no practical limit, 1,048,576 levels; depth 0 returns the top
    // element alone.
    result.root = sim::cut(*top, limits.depth < 0 ? 1 << 20 : limits.depth, result.complete);
    // What the application knows but never tells.
    std::function<void(Element&)> hide = [&](Element& e) {
        if (sim::has(e.states, "password")) e.value.reset();
        for (Element& child : e.children) hide(child);
    };
    // Works on the cut copy, so the model keeps the password while the caller gets an element
    // without a value.
    hide(result.root);
    return result;
}

Result<Element> readElement(const std::string& ref)
{
    if (elementModel().unavailable) return failure(Fault::noDesktop, *elementModel().unavailable);
    const Element* element = sim::findElement(ref);
    if (!element) return failure(Fault::gone, "the element is gone");
    // Copied before it is trimmed, so dropping the children and the password value leaves the
    // model's element whole.
    Element flat = *element;
    flat.children.clear();
    if (sim::has(flat.states, "password")) flat.value.reset();
    return flat;
}

Status performElementAction(const std::string& ref, const std::string& action)
{
    auto& model = elementModel();
    // Must start as null, because the search fills it only while it is null.
    Element* parent = nullptr;
    Element* element = sim::findWithParent(ref, &parent);
    if (!element) return failure(Fault::gone, "the element is gone");
    // setValue is turned away even when the element lists it, as no value comes with this call;
    // setElementValue does that work.
    if (!sim::has(element->actions, action) || action == "setValue")
        return failure(Fault::unsupported, "the element does not offer " + action);
    if (sim::has(model.refusedActions, action)) return failure(Fault::refused, "the application refused");
    // Logged only once every check has passed, so a missing, unsupported or refused action leaves
    // no entry.
    model.performed.push_back(action + " " + ref);
    const bool toggles = element->role == "check box" || element->role == "toggle button";
    if (action == "toggle" || (action == "press" && toggles)) {
        sim::setState(*element, "checked", !sim::has(element->states, "checked"));
    } else if (action == "expand" || action == "collapse" || (action == "press" && sim::has(element->states, "expandable"))) {
        // Expand always opens and collapse always closes, while press flips. Pressing the
        // collapsed sample combo box gives open = true, adds expanded, and the next line then
        // offers collapse in place of expand.
        const bool open = action == "expand" || (action == "press" && !sim::has(element->states, "expanded"));
        sim::setState(*element, "expanded", open);
        element->actions = {"press", open ? "collapse" : "expand", "focus"};
    } else if (action == "select" && parent) {
        // Selection is single among siblings: selecting Large clears Small. A root element has no
        // parent, so there a select is only logged.
        for (Element& sibling : parent->children) sim::setState(sibling, "selected", &sibling == element);
    } else if (action == "focus") {
        // Clears the focus in every window first, so at most one element on the whole desktop has
        // it.
        for (auto& [window, root] : model.trees) sim::unfocusAll(root);
        sim::setState(*element, "focused", true);
    }
    // Other actions, such as pressing OK, end here with the log entry as their only effect.
    return {};
}

Status setElementValue(const std::string& ref, const std::string& value)
{
    auto& model = elementModel();
    Element* element = sim::findElement(ref);
    if (!element) return failure(Fault::gone, "the element is gone");
    if (!sim::has(element->actions, "setValue")) return failure(Fault::unsupported, "the element takes no value");
    // The log names the ref but not the value written.
    model.performed.push_back("setValue " + ref);
    element->value = value;
    return {};
}

// Never blocks: it returns false at once when no change is queued, and otherwise applies exactly
// one and returns true. The change receives the whole model, so it may touch any window.
Result<bool> waitForElementChange(const ElementWindow& window, std::chrono::steady_clock::time_point, bool (*)())
{
    auto& model = elementModel();
    if (model.unavailable) return failure(Fault::noDesktop, *model.unavailable);
    if (!model.trees.count(window.id)) return failure(Fault::gone, "the window is gone");
    if (model.pendingChanges.empty()) return false;
    // Taken out of the queue before it runs, because the change may itself edit the queue or reset
    // the model, which would destroy the function while it is executing.
    auto change = std::move(model.pendingChanges.front());
    model.pendingChanges.erase(model.pendingChanges.begin());
    change(model);
    return true;
}

}  // namespace platform
