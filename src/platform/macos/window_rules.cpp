#include "platform/macos/window_rules.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace macos {

static const WindowValue* valueOf(const WindowDictionary& entry, std::string_view key)
{
    for (const auto& [name, value] : entry)
        if (name == key) return &value;
    return nullptr;
}

static std::optional<double> numberOf(const WindowDictionary& entry, std::string_view key)
{
    const WindowValue* value = valueOf(entry, key);
    if (!value) return std::nullopt;
    if (const double* number = std::get_if<double>(&value->value)) return *number;
    return std::nullopt;
}

// A number reads as an integer of a width only when it is whole and within that width.
template <typename Integer>
static std::optional<Integer> integerOf(const WindowDictionary& entry, std::string_view key)
{
    const auto number = numberOf(entry, key);
    if (!number || std::trunc(*number) != *number) return std::nullopt;
    if (*number < static_cast<double>(std::numeric_limits<Integer>::min()) ||
        *number > static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::nullopt;
    return static_cast<Integer>(*number);
}

static std::string textOf(const WindowDictionary& entry, std::string_view key)
{
    const WindowValue* value = valueOf(entry, key);
    if (!value) return {};
    if (const std::string* text = std::get_if<std::string>(&value->value)) return *text;
    return {};
}

// The bounds from their dictionary form ("X", "Y", "Width", "Height", all numbers).
static std::optional<platform::Rect> boundsOf(const WindowDictionary& entry)
{
    const WindowValue* value = valueOf(entry, windowBoundsKey);
    if (!value) return std::nullopt;
    const auto* bounds = std::get_if<WindowDictionary>(&value->value);
    if (!bounds) return std::nullopt;
    const auto x = numberOf(*bounds, "X"), y = numberOf(*bounds, "Y");
    const auto width = numberOf(*bounds, "Width"), height = numberOf(*bounds, "Height");
    if (!x || !y || !width || !height) return std::nullopt;
    return platform::Rect{*x, *y, *width, *height};
}

bool systemProcessWindow(const WindowDictionary& entry)
{
    const WindowValue* owner = valueOf(entry, windowOwnerNameKey);
    if (!owner) return false;
    const auto* name = std::get_if<std::string>(&owner->value);
    return name && (*name == "Window Server" || *name == "Dock");
}

std::optional<platform::Window> applicationWindow(const WindowDictionary& entry)
{
    if (integerOf<int64_t>(entry, windowLayerKey) != 0) return std::nullopt;
    const auto id = integerOf<uint32_t>(entry, windowNumberKey);
    const auto pid = integerOf<int32_t>(entry, windowOwnerPidKey);
    const auto bounds = boundsOf(entry);
    if (!id || !pid || !bounds) return std::nullopt;
    const auto alpha = numberOf(entry, windowAlphaKey);
    if (alpha && *alpha < 0.05) return std::nullopt;
    if (systemProcessWindow(entry)) return std::nullopt;
    platform::Window window;
    window.id = *id;
    window.pid = *pid;
    window.title = textOf(entry, windowNameKey);
    window.app = textOf(entry, windowOwnerNameKey);
    window.frame = *bounds;
    return window;
}

std::vector<platform::Window> applicationWindows(const std::vector<WindowDictionary>& list,
                                                 std::optional<uint32_t> focused, bool minimised)
{
    std::vector<platform::Window> windows;
    for (const WindowDictionary& entry : list) {
        auto window = applicationWindow(entry);
        if (!window) continue;
        window->focused = focused == window->id;
        window->minimised = minimised;
        windows.push_back(std::move(*window));
    }
    return windows;
}

AXElementRef windowElement(int32_t pid, uint32_t id)
{
    const AXElementRef application = applicationElement(pid);
    if (!application) return nullptr;
    auto windows = copyWindows(*application);
    if (!windows) return nullptr;
    // Elements that do not match are released as the list goes out of scope.
    for (AXElementRef& window : *windows) {
        if (!window) continue;
        if (getWindowNumber(*window) == id) return std::move(window);
    }
    return nullptr;
}

std::optional<platform::Rect> elementFrame(const AXElement& element)
{
    const auto position = copyAttributeValue(element, AXAttribute::position);
    if (!position) return std::nullopt;
    const auto size = copyAttributeValue(element, AXAttribute::size);
    if (!size) return std::nullopt;
    platform::Rect frame;
    if (position->kind == AXValue::Kind::point) {
        frame.x = position->point.x;
        frame.y = position->point.y;
    }
    if (size->kind == AXValue::Kind::size) {
        frame.width = size->size.width;
        frame.height = size->size.height;
    }
    return frame;
}

platform::FrameChange writeFrame(AXElement& element, const platform::Rect& frame)
{
    AXValue point;
    point.kind = AXValue::Kind::point;
    point.point = {frame.x, frame.y};
    AXValue size;
    size.kind = AXValue::Kind::size;
    size.size = {frame.width, frame.height};
    const bool sized = setAttributeValue(element, AXAttribute::size, size);
    const bool moved = setAttributeValue(element, AXAttribute::position, point);
    const bool resized = setAttributeValue(element, AXAttribute::size, size);
    if (!sized && !moved && !resized) return platform::FrameChange::refused;
    const auto now = elementFrame(element);
    if (!now) return platform::FrameChange::done;
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1.0; };
    return near(now->x, frame.x) && near(now->y, frame.y) && near(now->width, frame.width) &&
                   near(now->height, frame.height)
               ? platform::FrameChange::done
               : platform::FrameChange::moved;
}

platform::Status activate(int32_t pid, uint32_t id)
{
    if (!applicationRunning(pid))
        return platform::failure(platform::Fault::gone,
                                 "the application of window " + std::to_string(id) + " is not running");
    if (AXElementRef application = applicationElement(pid)) setFrontmost(*application);
    AXElementRef window = windowElement(pid, id);
    if (!window) return {};
    raise(*window);
    unminimize(*window);
    return {};
}

}  // namespace macos
