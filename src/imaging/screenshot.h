// The screens in global display coordinates, and what they show in a screen or a rectangle as a
// JPEG no wider than asked.
#pragma once

#include "platform/capture.h"
#include "platform/failure.h"
#include "platform/geometry.h"

#include <cstdint>
#include <optional>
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

// globalScreens(), or the failure when the desktop cannot be reached.
platform::Result<std::vector<GlobalScreen>> listScreens();

// A rectangle grown to whole points: its edges move outwards to the nearest whole coordinates.
platform::Rect wholePoints(const platform::Rect& area);

// What a screenshot is asked to show: screen N of the list, or a rectangle given by all four of
// x, y, w and h; neither means the primary screen.
struct AreaRequest {
    std::optional<int64_t> screen;
    std::optional<double> x, y, w, h;
};

// The area asked for in whole points of global display coordinates, a rectangle cut to the
// screens' bounding box; invalid (with the reason) when it cannot be captured.
platform::Result<platform::Rect> screenshotArea(const AreaRequest& asked, const std::vector<GlobalScreen>& screens);

struct Screenshot {
    platform::JpegImage image;
    platform::Rect frame;  // what the image shows, in whole points
};

// What the screens show in the area asked for, no wider than maxWidth, encoded at `quality` (the
// encoder's fraction). noDesktop, invalid (the area), or failed ("screen capture failed").
platform::Result<Screenshot> screenshot(const AreaRequest& asked, int64_t maxWidth, double quality);

}  // namespace imaging
