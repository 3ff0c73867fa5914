// Where the macOS back end's screens lie in the seam's global top-left points. Quartz Display
// Services give display bounds in that space already (origin at the main display's top-left
// corner, y down); AppKit gives its screens' frames and visible frames with the origin at the main
// screen's bottom-left corner and y up. Plain C++, so the flip is unit-tested on any platform.
#pragma once

#include "platform/geometry.h"

namespace macos {

// A rectangle of AppKit's screen space in global top-left points, the main screen being
// mainHeight points high.
platform::Rect fromBottomLeft(const platform::Rect& rect, double mainHeight);

// The part of a display's frame (global top-left points) that windows may use: the frame less
// the margins that the menu bar and the Dock take from its edges, those margins read from
// AppKit's frame and visible frame of the same display. A margin that would be negative is none.
platform::Rect visibleArea(const platform::Rect& frame, const platform::Rect& appKitFrame,
                           const platform::Rect& appKitVisible);

}  // namespace macos
