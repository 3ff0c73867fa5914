// One window's image as a JPEG no wider than asked, sized from the window's current frame.
#pragma once

#include "platform/capture.h"
#include "platform/failure.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace imaging {

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The pixel size of a capture of a frame (points used as pixels) no wider than maxWidth, the
// aspect kept and never enlarged, at least 1 × 1; nothing when the frame is too large to be a
// window (no image of that size is ever made).
std::optional<PixelSize> captureSize(double frameWidth, double frameHeight, int64_t maxWidth);

// The image of the window an id text names, no wider than maxWidth, encoded at `quality` (the
// encoder's fraction: 0.62 for 62 percent). Gone when no such window is listed; the back end's
// failure when the capture fails. Waits for the capture.
platform::Result<platform::JpegImage> captureWindow(std::string_view id, int64_t maxWidth, double quality);

}  // namespace imaging
