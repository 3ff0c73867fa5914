/*
 * Converts between screenshot pixels and desktop points, scaling each axis on its own, and keeps
 * the frame of the latest screenshot. That frame lives in one file-level variable, which
 * rememberScreenshot replaces and forgetScreenshots clears. While it is empty, currentImageFrame
 * works out the default frame from the primary screen on each call.
 */
#include "mcp/mapping.h"

#include "imaging/capture.h"
#include "platform/screens.h"

#include <cmath>

namespace mcp {

// The width a screenshot takes when none is asked for.
static constexpr int64_t defaultMaxWidth = 1280;

static std::optional<ImageFrame> latest;

platform::Point pixelToPoint(const ImageFrame& image, double px, double py)
{
    // With a frame 2560 points wide at x 0 and an image 1280 pixels wide, pixel 100 maps to point
    // 200.
    return {image.frame.x + px * image.frame.width / static_cast<double>(image.width),
            image.frame.y + py * image.frame.height / static_cast<double>(image.height)};
}

platform::Point pointToPixel(const ImageFrame& image, platform::Point point)
{
    return {std::round((point.x - image.frame.x) * static_cast<double>(image.width) / image.frame.width),
            std::round((point.y - image.frame.y) * static_cast<double>(image.height) / image.frame.height)};
}

std::optional<ImageFrame> defaultImageFrame()
{
    const auto screens = platform::screens();
    if (screens.empty()) return std::nullopt;
    // The primary screen's frame starts at the origin in both coordinate spaces.
    const platform::Rect& frame = screens.front().frame;
    const auto size = imaging::captureSize(frame.width, frame.height, defaultMaxWidth);
    if (!size) return std::nullopt;
    return ImageFrame{{0, 0, frame.width, frame.height}, size->width, size->height};
}

std::optional<ImageFrame> currentImageFrame()
{
    if (latest) return latest;
    return defaultImageFrame();
}

void rememberScreenshot(const ImageFrame& image)
{
    latest = image;
}

void forgetScreenshots()
{
    latest.reset();
}

}  // namespace mcp
