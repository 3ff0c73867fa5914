/*
 * Answers the Accessibility layer's calls from one in-memory State instead of a real application.
 * Tests fill it with addWindow and addNode and read back the stored values and the list of calls.
 * Element handles hold indexes, not pointers, so they are looked up again on each use and a node
 * marked gone stops answering. Window calls go through windowOf and the elements list, control
 * calls through nodeOf and the nodes list. State is shared by the whole process, so a test has to
 * call reset before it builds anything.
 */
#include "macos_ax_fake.h"

#include <algorithm>

// An element names an application (window == npos), one window of the fake's elements, or one
// node (a control, or a window's own element).
struct macos::AXElement {
    // The fields are filled by position, so their order matters: {60, npos, 3} is node 3 of
    // process 60, and {60, npos} is the application itself.
    int32_t pid = 0;
    size_t window = static_cast<size_t>(-1);
    size_t node = static_cast<size_t>(-1);
};

namespace axfake {

State& state()
{
    static State fake;
    return fake;
}

void reset()
{
    // Replacing the whole State also empties the call list and drops applications; indexes handed
    // out earlier mean nothing afterwards.
    state() = State{};
}

size_t addWindow(uint32_t id, int32_t pid, const platform::Rect& frame)
{
    State& s = state();
    Element element;
    element.pid = pid;
    element.number = id;
    element.frame = frame;
    s.elements.push_back(element);
    // Indexing the map creates the application when the pid is new, running and answering by
    // default. The window has no node yet; a test that wants controls sets one itself.
    s.applications[pid].windows.push_back(s.elements.size() - 1);
    return s.elements.size() - 1;
}

size_t addNode(const Node& node, std::optional<size_t> parent)
{
    State& s = state();
    s.nodes.push_back(node);
    const size_t index = s.nodes.size() - 1;
    // The parent is looked up by index after the push, because growing the vector may move its
    // nodes. Children keep the order in which they were added.
    if (parent) s.nodes[*parent].children.push_back(index);
    return index;
}

}  // namespace axfake

namespace macos {

// The same value as the defaults in AXElement, so a field left out of the braces reads as "none".
static constexpr size_t npos = static_cast<size_t>(-1);
static constexpr size_t applicationIndex = npos;

void AXElementDeleter::operator()(AXElement* element) const noexcept
{
    delete element;
}

// Takes the next injected outcome of the named call on the element; true when it must fail.
static bool injectedFailure(axfake::Element& element, const std::string& call)
{
    auto found = element.failures.find(call);
    // A call without a queue, or whose queue has run out, succeeds. With {false, true} the first
    // call works, the second fails and later ones work again.
    if (found == element.failures.end() || found->second.empty()) return false;
    const bool fail = found->second.front();
    found->second.pop_front();
    return fail;
}

static axfake::Element* windowOf(const AXElement& element)
{
    auto& elements = axfake::state().elements;
    // Application elements and controls reached through AXChildren both carry npos here, so window
    // calls on them find nothing.
    if (element.window == applicationIndex || element.window >= elements.size()) return nullptr;
    return &elements[element.window];
}

static bool answers(int32_t pid)
{
    auto& apps = axfake::state().applications;
    // Uses find rather than indexing, so that asking about an unknown pid does not create a
    // running application.
    auto found = apps.find(pid);
    return found != apps.end() && found->second.running && found->second.answers;
}

AXElementRef applicationElement(int32_t pid)
{
    return AXElementRef(new AXElement{pid, applicationIndex});
}

std::optional<std::vector<AXElementRef>> copyWindows(const AXElement& application)
{
    // Recorded before the checks, so a refused request shows in the list too.
    axfake::state().calls.push_back("copyWindows");
    if (application.window != applicationIndex || !answers(application.pid)) return std::nullopt;
    std::vector<AXElementRef> windows;
    for (size_t index : axfake::state().applications[application.pid].windows)
        windows.emplace_back(new AXElement{application.pid, index, axfake::state().elements[index].node.value_or(npos)});
    return windows;
}

std::optional<uint32_t> getWindowNumber(const AXElement& window)
{
    // This call does not depend on the application answering and leaves no entry in the call list,
    // unlike the position and size calls.
    axfake::Element* element = windowOf(window);
    if (!element || injectedFailure(*element, "getWindowNumber")) return std::nullopt;
    return element->number;
}

std::optional<AXValue> copyAttributeValue(const AXElement& window, AXAttribute attribute)
{
    axfake::Element* element = windowOf(window);
    const bool position = attribute == AXAttribute::position;
    axfake::state().calls.push_back(position ? "copyPosition" : "copySize");
    // The order matters: an injected outcome is used up only when the window exists and its
    // application answers.
    if (!element || !answers(element->pid) || injectedFailure(*element, position ? "copyPosition" : "copySize"))
        return std::nullopt;
    AXValue value;
    // Both point and size are filled in below; kind tells the caller which one was asked for. An
    // attribute other than position is treated as size.
    value.kind = position ? AXValue::Kind::point : AXValue::Kind::size;
    value.point = {element->frame.x, element->frame.y};
    value.size = {element->frame.width, element->frame.height};
    return value;
}

std::optional<platform::Size> minimumSize(const AXElement&)
{
    return std::nullopt;
}

bool setAttributeValue(AXElement& window, AXAttribute attribute, const AXValue& value)
{
    axfake::Element* element = windowOf(window);
    const bool position = attribute == AXAttribute::position;
    axfake::state().calls.push_back(position ? "setPosition" : "setSize");
    if (!element || !answers(element->pid) || injectedFailure(*element, position ? "setPosition" : "setSize"))
        return false;
    if (position && value.kind == AXValue::Kind::point) {
        element->frame.x = value.point.x;
        element->frame.y = value.point.y;
    } else if (!position && value.kind == AXValue::Kind::size) {
        element->frame.width = value.size.width;
        element->frame.height = value.size.height;
    } else {
        // A value of the wrong kind leaves the frame alone, though the call has been recorded and
        // an injected outcome may have been used up.
        return false;
    }
    return true;
}

void setFrontmost(AXElement& application)
{
    axfake::state().calls.push_back("setFrontmost " + std::to_string(application.pid));
}

void raise(AXElement&)
{
    axfake::state().calls.push_back("raise");
}

void unminimize(AXElement& window)
{
    axfake::state().calls.push_back("unminimize");
    if (axfake::Element* element = windowOf(window)) element->minimized = false;
}

bool applicationRunning(int32_t pid)
{
    auto& apps = axfake::state().applications;
    auto found = apps.find(pid);
    return found != apps.end() && found->second.running;
}

}  // namespace macos

namespace macos {

// The node an element names, while it is there.
static axfake::Node* nodeOf(const AXElement& element)
{
    auto& nodes = axfake::state().nodes;
    // npos is larger than any node count, so this one comparison also turns away elements that
    // have no node.
    if (element.node >= nodes.size() || nodes[element.node].gone) return nullptr;
    return &nodes[element.node];
}

static AXAnswer answer(const axfake::Node& node, int32_t pid, const std::string& name)
{
    // A name the node has nothing for keeps this default answer, so the list of answers still
    // lines up with the list of names.
    AXAnswer a;
    const auto text = [&](const std::string& value) {
        if (value.empty()) return;
        a.kind = AXAnswer::Kind::text;
        a.text = value;
    };
    const auto boolean = [&](const std::optional<bool>& value) {
        // An unset state gives no answer, which differs from a state that is set to false.
        if (!value) return;
        a.kind = AXAnswer::Kind::boolean;
        a.boolean = *value;
    };
    if (name == "AXRole") text(node.role);
    if (name == "AXSubrole") text(node.subrole);
    if (name == "AXTitle") text(node.title);
    if (name == "AXDescription") text(node.description);
    if (name == "AXValue" && node.text) {
        a.kind = AXAnswer::Kind::text;
        a.text = *node.text;
    }
    // Comes after the text, so a node holding both a text and a number answers with the number.
    if (name == "AXValue" && node.number) {
        a.kind = AXAnswer::Kind::number;
        a.number = *node.number;
    }
    if (name == "AXPosition" && node.frame) {
        a.kind = AXAnswer::Kind::point;
        a.point = {node.frame->x, node.frame->y};
    }
    if (name == "AXSize" && node.frame) {
        a.kind = AXAnswer::Kind::size;
        a.size = {node.frame->width, node.frame->height};
    }
    if (name == "AXEnabled") boolean(node.enabled);
    if (name == "AXFocused") boolean(node.focused);
    if (name == "AXSelected") boolean(node.selected);
    if (name == "AXExpanded") boolean(node.expanded);
    if (name == "AXChildren") {
        a.kind = AXAnswer::Kind::elements;
        // Children marked gone are still listed; the caller finds out when reading them gives
        // invalidElement.
        for (size_t child : node.children) a.elements.emplace_back(new AXElement{pid, npos, child});
    }
    return a;
}

bool accessibilityTrusted()
{
    return axfake::state().trusted;
}

AXOutcome copyAttributes(const AXElement& element, const std::vector<std::string>& names, std::vector<AXAnswer>& answers)
{
    // One entry per request however many names it asks for, which lets tests count requests. The
    // number is the node index, as in "copyAttributes 3".
    axfake::state().calls.push_back("copyAttributes " + std::to_string(element.node));
    const axfake::Node* node = nodeOf(element);
    if (!node) return AXOutcome::invalidElement;
    // Cleared only once the node is found, so a failed call leaves the caller's vector as it was.
    answers.clear();
    for (const std::string& name : names) answers.push_back(answer(*node, element.pid, name));
    return AXOutcome::success;
}

std::vector<std::string> copyActionNames(const AXElement& element)
{
    const axfake::Node* node = nodeOf(element);
    return node ? node->actions : std::vector<std::string>{};
}

bool isSettable(const AXElement& element, const std::string& attribute)
{
    const axfake::Node* node = nodeOf(element);
    return node && node->settable.count(attribute) > 0;
}

AXOutcome performAction(AXElement& element, const std::string& action)
{
    // The action has no effect on the node; the entry, such as "AXPress 3", is what tests look at.
    // It is made even when the outcome is a failure.
    axfake::state().calls.push_back(action + " " + std::to_string(element.node));
    const axfake::Node* node = nodeOf(element);
    if (!node) return AXOutcome::invalidElement;
    return std::find(node->actions.begin(), node->actions.end(), action) != node->actions.end() ? AXOutcome::success
                                                                                                : AXOutcome::unsupported;
}

// Records a write and makes it, when the node is there and the attribute can be written.
static AXOutcome write(AXElement& element, const std::string& attribute, const std::string& shown)
{
    axfake::state().calls.push_back(attribute + " " + std::to_string(element.node) + " = " + shown);
    const axfake::Node* node = nodeOf(element);
    if (!node) return AXOutcome::invalidElement;
    // Success here means the write is allowed; the callers then store the value in the node.
    return node->settable.count(attribute) ? AXOutcome::success : AXOutcome::unsupported;
}

AXOutcome setBoolean(AXElement& element, const std::string& attribute, bool value)
{
    const AXOutcome outcome = write(element, attribute, value ? "true" : "false");
    if (outcome != AXOutcome::success) return outcome;
    // Dereferenced without a test because write succeeds only when the node is there.
    axfake::Node& node = *nodeOf(element);
    if (attribute == "AXFocused") node.focused = value;
    if (attribute == "AXSelected") node.selected = value;
    if (attribute == "AXExpanded") node.expanded = value;
    return outcome;
}

AXOutcome setText(AXElement& element, const std::string& attribute, const std::string& value)
{
    const AXOutcome outcome = write(element, attribute, value);
    if (outcome == AXOutcome::success) nodeOf(element)->text = value;
    return outcome;
}

AXOutcome setNumber(AXElement& element, const std::string& attribute, double value)
{
    // std::to_string prints six decimals, so writing 7.5 is recorded as "7.500000".
    const AXOutcome outcome = write(element, attribute, std::to_string(value));
    if (outcome == AXOutcome::success) nodeOf(element)->number = value;
    return outcome;
}

size_t elementHash(const AXElement& element)
{
    // Agrees with sameElement: equal elements have equal nodes and so equal hashes. Elements
    // without a node share one hash.
    return element.node;
}

bool sameElement(const AXElement& a, const AXElement& b)
{
    // The node decides when there is one, so a window's element from copyWindows equals one
    // reached as a child with the same node, although their window fields differ. Without a node
    // the window index decides.
    return a.node == b.node && (a.node != npos || a.window == b.window);
}

}  // namespace macos

// A watch of an application that answers.
struct macos::AXWatch {
    int32_t pid = 0;
};

namespace macos {

void AXWatchDeleter::operator()(AXWatch* watch) const noexcept
{
    // The entry lets tests see that a watch was ended, since the owning reference runs this when
    // it goes away.
    if (watch) axfake::state().calls.push_back("unwatch " + std::to_string(watch->pid));
    delete watch;
}

AXWatchRef watchApplication(int32_t pid, const std::vector<std::string>& notifications)
{
    std::string call = "watch " + std::to_string(pid);
    for (const std::string& name : notifications) call += " " + name;
    axfake::state().calls.push_back(call);
    // The attempt is already recorded when an application that does not answer gives no watch.
    if (!answers(pid)) return nullptr;
    return AXWatchRef(new AXWatch{pid});
}

bool awaitNotification(AXWatch&, double seconds)
{
    axfake::State& s = axfake::state();
    s.awaited.push_back(seconds);
    if (s.noticeAfter < 0) return false;
    // Returns at once without sleeping. Starting from 2 the calls give false, false, true, and the
    // count is then -1, so no further notice comes until a test sets it again.
    return s.noticeAfter-- == 0;
}

}  // namespace macos
