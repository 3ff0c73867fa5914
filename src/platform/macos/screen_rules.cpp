#include "platform/macos/screen_rules.h"

#include <algorithm>

namespace macos {

platform::Rect fromBottomLeft(const platform::Rect& rect, double mainHeight)
{
    return {rect.x, mainHeight - (rect.y + rect.height), rect.width, rect.height};
}

// AppKit's y grows upwards: its bottom margin is the difference of the lower edges, its top one
// that of the upper edges; in the seam's space the top margin moves the area down.
platform::Rect visibleArea(const platform::Rect& frame, const platform::Rect& appKitFrame,
                           const platform::Rect& appKitVisible)
{
    const double left = std::max(0.0, appKitVisible.x - appKitFrame.x);
    const double bottom = std::max(0.0, appKitVisible.y - appKitFrame.y);
    const double right = std::max(0.0, (appKitFrame.x + appKitFrame.width) - (appKitVisible.x + appKitVisible.width));
    const double top = std::max(0.0, (appKitFrame.y + appKitFrame.height) - (appKitVisible.y + appKitVisible.height));
    return {frame.x + left, frame.y + top, std::max(0.0, frame.width - left - right),
            std::max(0.0, frame.height - top - bottom)};
}

}  // namespace macos
