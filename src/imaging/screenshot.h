// "screens" and "screenshot": the screens in global display coordinates, and what they show in
// a screen or a rectangle as a JPEG no wider than asked.
#pragma once

#include "protocol/json.h"
#include "platform/geometry.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace imaging {

struct GlobalScreen {
    // Global display coordinates: origin at the primary screen's top-left, y down.
    platform::Rect frame;
    platform::Rect visible;  // the part windows may use
    double scale = 1;        // pixels per point
    bool primary = false;
};

// The screens in global display coordinates: the primary first, then the others left to right
// (top to bottom where they share a left edge).
std::vector<GlobalScreen> globalScreens();

// A rectangle grown to whole points: its edges move outwards to the nearest whole coordinates.
platform::Rect wholePoints(const platform::Rect& area);

// What a screenshot request asks to capture, in whole points of global display coordinates:
// screen N of the list, an explicit rectangle ("x", "y", "w", "h", all four) cut to the screens'
// bounding box, or the primary screen; otherwise the reason it cannot be captured.
std::variant<platform::Rect, std::string> screenshotArea(const protocol::Request& request,
                                                         const std::vector<GlobalScreen>& screens);

protocol::Reply handleScreens(const protocol::Request& request);
protocol::Reply handleScreenshot(const protocol::Request& request);

}  // namespace imaging
