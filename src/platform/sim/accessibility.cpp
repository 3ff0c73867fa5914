#include "platform/accessibility.h"
#include "platform/sim/desktop.h"

#include <algorithm>
#include <string>

// An element names an application (window == npos) or one window of sim::Desktop::elements.
struct platform::AXElement {
    int32_t pid = 0;
    size_t window = static_cast<size_t>(-1);
};

namespace platform {

static constexpr size_t applicationElement = static_cast<size_t>(-1);

void AXElementDeleter::operator()(AXElement* element) const noexcept
{
    delete element;
}

// Takes the next injected outcome of the named call on the element; true when it must fail.
static bool injectedFailure(sim::Element& element, const std::string& call)
{
    auto found = element.failures.find(call);
    if (found == element.failures.end() || found->second.empty()) return false;
    const bool fail = found->second.front();
    found->second.pop_front();
    return fail;
}

static sim::Element* windowOf(const AXElement& element)
{
    auto& elements = sim::desktop().elements;
    if (element.window == applicationElement || element.window >= elements.size()) return nullptr;
    return &elements[element.window];
}

static bool answers(int32_t pid)
{
    auto& apps = sim::desktop().applications;
    auto found = apps.find(pid);
    return found != apps.end() && found->second.running && found->second.trusted && sim::desktop().trusted;
}

AXElementRef AXUIElementCreateApplication(int32_t pid)
{
    return AXElementRef(new AXElement{pid, applicationElement});
}

std::optional<std::vector<AXElementRef>> copyWindows(const AXElement& application)
{
    sim::desktop().accessibilityCalls.push_back("copyWindows");
    if (application.window != applicationElement || !answers(application.pid)) return std::nullopt;
    std::vector<AXElementRef> windows;
    for (size_t index : sim::desktop().applications[application.pid].windows)
        windows.emplace_back(new AXElement{application.pid, index});
    return windows;
}

std::optional<uint32_t> getWindowNumber(const AXElement& window)
{
    sim::Element* element = windowOf(window);
    if (!element || injectedFailure(*element, "getWindowNumber")) return std::nullopt;
    return element->number;
}

std::optional<AXValue> copyAttributeValue(const AXElement& window, AXAttribute attribute)
{
    sim::Element* element = windowOf(window);
    const bool position = attribute == AXAttribute::position;
    sim::desktop().accessibilityCalls.push_back(position ? "copyPosition" : "copySize");
    if (!element || !answers(element->pid) || injectedFailure(*element, position ? "copyPosition" : "copySize"))
        return std::nullopt;
    AXValue value;
    value.kind = position ? AXValue::Kind::point : AXValue::Kind::size;
    value.point = {element->frame.x, element->frame.y};
    value.size = {element->frame.width, element->frame.height};
    return value;
}

std::optional<Size> minimumSize(const AXElement& window)
{
    const sim::Element* element = windowOf(window);
    if (!element || !answers(element->pid)) return std::nullopt;
    return element->minimumSize;
}

bool setAttributeValue(AXElement& window, AXAttribute attribute, const AXValue& value)
{
    sim::Element* element = windowOf(window);
    const bool position = attribute == AXAttribute::position;
    sim::desktop().accessibilityCalls.push_back(position ? "setPosition" : "setSize");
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
    sim::desktop().accessibilityCalls.push_back("setFrontmost " + std::to_string(application.pid));
}

// Raising puts the window's entry at the front of the window list, as the window server would.
void raise(AXElement& window)
{
    auto& d = sim::desktop();
    d.accessibilityCalls.push_back("raise");
    const sim::Element* element = windowOf(window);
    if (!element || !element->number || !answers(element->pid) || !d.windowList) return;
    auto& list = *d.windowList;
    for (auto it = list.begin(); it != list.end(); ++it) {
        for (const auto& [key, value] : *it) {
            const double* number = std::get_if<double>(&value.value);
            if (key == kCGWindowNumber && number && *number == *element->number) {
                std::rotate(list.begin(), it, std::next(it));
                return;
            }
        }
    }
}

void unminimize(AXElement& window)
{
    auto& d = sim::desktop();
    d.accessibilityCalls.push_back("unminimize");
    sim::Element* element = windowOf(window);
    if (!element) return;
    element->minimized = false;
    // Back on screen in front, as the window server shows a window brought back.
    if (!element->number || !answers(element->pid) || !d.minimizedWindowList || !d.windowList) return;
    auto& hidden = *d.minimizedWindowList;
    for (auto it = hidden.begin(); it != hidden.end(); ++it) {
        for (const auto& [key, value] : *it) {
            const double* number = std::get_if<double>(&value.value);
            if (key == kCGWindowNumber && number && *number == *element->number) {
                d.windowList->insert(d.windowList->begin(), std::move(*it));
                hidden.erase(it);
                return;
            }
        }
    }
}

bool isProcessTrusted(bool prompt)
{
    sim::desktop().permissionCalls.push_back(prompt ? "isProcessTrusted(true)" : "isProcessTrusted(false)");
    return sim::desktop().trusted;
}

}  // namespace platform
