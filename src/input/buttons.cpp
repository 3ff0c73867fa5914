#include "input/input.h"

#include "protocol/reply.h"

namespace input {

using platform::EventType;
using platform::MouseButton;

struct ButtonEvents {
    EventType press;
    EventType release;
    MouseButton button;
};

// Every name other than "right" and "middle" acts as the left button.
static ButtonEvents buttonEvents(const std::string& name)
{
    if (name == "right") return {platform::kCGEventRightMouseDown, platform::kCGEventRightMouseUp, platform::kCGMouseButtonRight};
    if (name == "middle") return {platform::kCGEventOtherMouseDown, platform::kCGEventOtherMouseUp, platform::kCGMouseButtonCenter};
    return {platform::kCGEventLeftMouseDown, platform::kCGEventLeftMouseUp, platform::kCGMouseButtonLeft};
}

// The count of a press: one more than the name's previous press when that was less than the
// double-click interval ago, else 1.
static int64_t countPress(const std::string& name)
{
    const double now = platform::systemUptime();
    int64_t count = 1;
    const auto previous = clickCounts.find(name);
    if (previous != clickCounts.end() && platform::doubleClickInterval() > now - previous->second.time)
        count = previous->second.count + 1;
    clickCounts[name] = {now, count};
    return count;
}

void mouseButton(const std::string& name, bool down)
{
    const platform::Point p = currentLocation();
    const ButtonEvents events = buttonEvents(name);
    if (down)
        heldButtons.insert(name);
    else
        heldButtons.erase(name);
    platform::EventRef event =
        platform::createMouseEvent(eventSource.get(), down ? events.press : events.release, p, events.button);
    if (!event) return;
    if (down) countPress(name);
    // A release carries the count of the latest press of the same name.
    const auto record = clickCounts.find(name);
    platform::setIntegerValueField(*event, platform::kCGMouseEventClickState,
                                   record != clickCounts.end() ? record->second.count : 1);
    postEvent(std::move(event), eventFlags);
}

void wheel(int64_t vertical, int64_t horizontal)
{
    const int32_t a = saturatingInt32(static_cast<double>(vertical) / 120.0 * 40.0);
    const int32_t b = saturatingInt32(static_cast<double>(horizontal) / 120.0 * 40.0);
    postEvent(platform::createScrollWheelEvent(eventSource.get(), a, b), eventFlags);
}

protocol::Reply handleMouseButton(const protocol::Request& request)
{
    mouseButton(protocol::readText(request, "button").value_or("left"), protocol::readBool(request, "down").value_or(false));
    platform::flushEvents();
    return protocol::ok();
}

protocol::Reply handleWheel(const protocol::Request& request)
{
    wheel(protocol::readInteger(request, "v").value_or(0), protocol::readInteger(request, "h").value_or(0));
    platform::flushEvents();
    return protocol::ok();
}

}  // namespace input
