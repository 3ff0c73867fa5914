#include "input/input.h"

#include "platform/screens.h"

#include <algorithm>

namespace input {

using platform::Point;

// The screens' union as one rectangle in global display coordinates; nothing without screens.
static std::optional<platform::Rect> screensUnion()
{
    const std::vector<platform::Rect> frames = platform::screenFrames();
    if (frames.empty()) return std::nullopt;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (const platform::Rect& f : frames) {
        if (first) {
            minX = f.x, minY = f.y, maxX = f.x + f.width, maxY = f.y + f.height;
            first = false;
        } else {
            minX = std::min(minX, f.x), minY = std::min(minY, f.y);
            maxX = std::max(maxX, f.x + f.width), maxY = std::max(maxY, f.y + f.height);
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
    const auto position = platform::pointerPosition();
    return position ? *position : Point{};
}

Point clampToScreens(Point point)
{
    const auto box = screensUnion();
    if (!box) return point;
    return {clampCoordinate(point.x, box->x, box->x + box->width),
            clampCoordinate(point.y, box->y, box->y + box->height)};
}

// The buttons held under their exact names make the move a drag.
static platform::HeldButtons heldButtons()
{
    const auto& held = state().heldButtons;
    return {held.count("left") > 0, held.count("right") > 0, held.count("middle") > 0};
}

platform::Status moveMouse(double dx, double dy)
{
    const Point p = currentLocation();
    return platform::movePointer(clampToScreens({p.x + dx, p.y + dy}), heldButtons(), state().modifiers);
}

// A fraction of the window's size: at most 1, and anything not above 0 is 0.
static double limitFraction(double fraction)
{
    if (fraction <= 0) return 0;
    return fraction > 1 ? 1 : fraction;
}

platform::Status moveToFraction(const platform::Rect& bounds, double x, double y)
{
    const Point target{limitFraction(x) * bounds.width + bounds.x, limitFraction(y) * bounds.height + bounds.y};
    // Only a held left button makes this a drag.
    platform::HeldButtons held;
    held.left = state().heldButtons.count("left") > 0;
    return platform::movePointer(target, held, state().modifiers);
}


}  // namespace input
