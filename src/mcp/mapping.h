// Tool coordinates: pixels of the latest screenshot, mapped to and from desktop points.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <optional>

namespace mcp {

// A screenshot's image size in pixels and the rectangle of the desktop it shows, in points.
struct ImageFrame {
    platform::Rect frame;
    int64_t width = 0;
    int64_t height = 0;
};

// The desktop point that pixel (px, py) of the image shows: frame.x + px·frame.w/W, and so on.
platform::Point pixelToPoint(const ImageFrame& image, double px, double py);
// The pixel of the image that shows a desktop point, rounded to whole pixels; it lies outside
// the image when the point does.
platform::Point pointToPixel(const ImageFrame& image, platform::Point point);

// The frame of the screenshot a "screenshot" request without arguments would give: the primary
// screen at the default width. Nothing when there is no screen.
std::optional<ImageFrame> defaultImageFrame();

// The image that tool coordinates refer to: the latest screenshot taken through a tool, or,
// before any, the default one. Nothing when there is neither.
std::optional<ImageFrame> currentImageFrame();
void rememberScreenshot(const ImageFrame& image);
void forgetScreenshots();

}  // namespace mcp
