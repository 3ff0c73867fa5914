#include "input/input.h"

#include "protocol/reply.h"
#include "platform/screens.h"
#include "windows/inventory.h"

#include <algorithm>

namespace input {

using platform::EventType;
using platform::MouseButton;
using platform::Point;

// The screens' union as one rectangle in global display coordinates; nothing without screens.
static std::optional<platform::Rect> screensUnion()
{
    const std::vector<platform::Rect> frames = platform::screenFrames();
    if (frames.empty()) return std::nullopt;
    // Screen frames have y growing upwards from the primary screen's bottom edge.
    const double primaryHeight = frames.front().height;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (const platform::Rect& f : frames) {
        const double x = f.x, y = primaryHeight - (f.y + f.height);
        if (first) {
            minX = x, minY = y, maxX = x + f.width, maxY = y + f.height;
            first = false;
        } else {
            minX = std::min(minX, x), minY = std::min(minY, y);
            maxX = std::max(maxX, x + f.width), maxY = std::max(maxY, y + f.height);
        }
    }
    return platform::Rect{minX, minY, maxX - minX, maxY - minY};
}

// The lower bound first, then the upper one, which wins when the union is under a point wide.
static double clampCoordinate(double value, double low, double high)
{
    return std::min(std::max(value, low), high - 1);
}

Point currentLocation()
{
    platform::EventRef event = platform::createLocationEvent();
    if (!event) return {};
    return platform::getLocation(*event);
}

Point clampToScreens(Point point)
{
    const auto box = screensUnion();
    if (!box) return point;
    return {clampCoordinate(point.x, box->x, box->x + box->width),
            clampCoordinate(point.y, box->y, box->y + box->height)};
}

void moveMouse(double dx, double dy)
{
    const Point p = currentLocation();
    const Point q = clampToScreens({p.x + dx, p.y + dy});
    const auto held = [](const char* name) { return heldButtons.count(name) > 0; };
    const EventType type = held("left")     ? platform::kCGEventLeftMouseDragged
                           : held("right")  ? platform::kCGEventRightMouseDragged
                           : held("middle") ? platform::kCGEventOtherMouseDragged
                                            : platform::kCGEventMouseMoved;
    const MouseButton button = held("right")    ? platform::kCGMouseButtonRight
                               : held("middle") ? platform::kCGMouseButtonCenter
                                                : platform::kCGMouseButtonLeft;
    platform::EventRef event = platform::createMouseEvent(eventSource.get(), type, q, button);
    if (!event) return;
    platform::setIntegerValueField(*event, platform::kCGMouseEventDeltaX, saturatingInt64(dx));
    platform::setIntegerValueField(*event, platform::kCGMouseEventDeltaY, saturatingInt64(dy));
    postEvent(std::move(event), eventFlags);
}

// A fraction of the window's size: at most 1, and anything not above 0 is 0.
static double limitFraction(double fraction)
{
    if (fraction <= 0) return 0;
    return fraction > 1 ? 1 : fraction;
}

bool moveToFraction(const platform::Rect& bounds, double x, double y)
{
    const Point target{limitFraction(x) * bounds.width + bounds.x, limitFraction(y) * bounds.height + bounds.y};
    // Only a held left button makes this a drag.
    const EventType type =
        heldButtons.count("left") ? platform::kCGEventLeftMouseDragged : platform::kCGEventMouseMoved;
    platform::EventRef event =
        platform::createMouseEvent(eventSource.get(), type, target, platform::kCGMouseButtonLeft);
    if (!event) return false;
    postEvent(std::move(event), eventFlags);
    return true;
}

protocol::Reply handleCursorTo(const protocol::Request& request)
{
    const auto id = protocol::readText(request, "id");
    if (!id) return protocol::ok(false);
    const auto window = windows::findWindow(*id);
    if (!window) return protocol::ok(false);
    const auto x = protocol::readDouble(request, "x");
    const auto y = protocol::readDouble(request, "y");
    if (!x || !y) return protocol::ok(false);
    const bool posted = moveToFraction(window->bounds, *x, *y);
    platform::flushEvents();
    return protocol::ok(posted);
}

protocol::Reply handleMouseMove(const protocol::Request& request)
{
    moveMouse(protocol::readNumeric(request, "dx").value_or(0), protocol::readNumeric(request, "dy").value_or(0));
    platform::flushEvents();
    return protocol::ok();
}

}  // namespace input
