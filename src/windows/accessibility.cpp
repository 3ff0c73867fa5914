#include "windows/accessibility.h"

namespace windows {

using platform::AXAttribute;
using platform::AXValue;

platform::AXElementRef axWindow(const WindowEntry& entry)
{
    const platform::AXElementRef application = platform::AXUIElementCreateApplication(entry.pid);
    if (!application) return nullptr;
    auto windows = platform::copyWindows(*application);
    if (!windows) return nullptr;
    // Elements that do not match are released as the list goes out of scope.
    for (platform::AXElementRef& window : *windows) {
        if (!window) continue;
        if (platform::getWindowNumber(*window) == entry.id) return std::move(window);
    }
    return nullptr;
}

std::optional<platform::Rect> axFrame(const platform::AXElement& element)
{
    const auto position = platform::copyAttributeValue(element, AXAttribute::position);
    if (!position) return std::nullopt;
    const auto size = platform::copyAttributeValue(element, AXAttribute::size);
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

bool axSetFrame(platform::AXElement& element, const platform::Rect& frame)
{
    // Accessibility values are plain records here, so creating them cannot fail.
    AXValue point;
    point.kind = AXValue::Kind::point;
    point.point = {frame.x, frame.y};
    AXValue size;
    size.kind = AXValue::Kind::size;
    size.size = {frame.width, frame.height};
    const bool sized = platform::setAttributeValue(element, AXAttribute::size, size);
    const bool moved = platform::setAttributeValue(element, AXAttribute::position, point);
    const bool resized = platform::setAttributeValue(element, AXAttribute::size, size);
    return sized || moved || resized;
}

}  // namespace windows
