#include "macos_ax_fake.h"

// An element names an application (window == npos) or one window of the fake's elements.
struct macos::AXElement {
    int32_t pid = 0;
    size_t window = static_cast<size_t>(-1);
};

namespace axfake {

State& state()
{
    static State fake;
    return fake;
}

void reset()
{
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
    s.applications[pid].windows.push_back(s.elements.size() - 1);
    return s.elements.size() - 1;
}

}  // namespace axfake

namespace macos {

static constexpr size_t applicationIndex = static_cast<size_t>(-1);

void AXElementDeleter::operator()(AXElement* element) const noexcept
{
    delete element;
}

// Takes the next injected outcome of the named call on the element; true when it must fail.
static bool injectedFailure(axfake::Element& element, const std::string& call)
{
    auto found = element.failures.find(call);
    if (found == element.failures.end() || found->second.empty()) return false;
    const bool fail = found->second.front();
    found->second.pop_front();
    return fail;
}

static axfake::Element* windowOf(const AXElement& element)
{
    auto& elements = axfake::state().elements;
    if (element.window == applicationIndex || element.window >= elements.size()) return nullptr;
    return &elements[element.window];
}

static bool answers(int32_t pid)
{
    auto& apps = axfake::state().applications;
    auto found = apps.find(pid);
    return found != apps.end() && found->second.running && found->second.answers;
}

AXElementRef applicationElement(int32_t pid)
{
    return AXElementRef(new AXElement{pid, applicationIndex});
}

std::optional<std::vector<AXElementRef>> copyWindows(const AXElement& application)
{
    axfake::state().calls.push_back("copyWindows");
    if (application.window != applicationIndex || !answers(application.pid)) return std::nullopt;
    std::vector<AXElementRef> windows;
    for (size_t index : axfake::state().applications[application.pid].windows)
        windows.emplace_back(new AXElement{application.pid, index});
    return windows;
}

std::optional<uint32_t> getWindowNumber(const AXElement& window)
{
    axfake::Element* element = windowOf(window);
    if (!element || injectedFailure(*element, "getWindowNumber")) return std::nullopt;
    return element->number;
}

std::optional<AXValue> copyAttributeValue(const AXElement& window, AXAttribute attribute)
{
    axfake::Element* element = windowOf(window);
    const bool position = attribute == AXAttribute::position;
    axfake::state().calls.push_back(position ? "copyPosition" : "copySize");
    if (!element || !answers(element->pid) || injectedFailure(*element, position ? "copyPosition" : "copySize"))
        return std::nullopt;
    AXValue value;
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
