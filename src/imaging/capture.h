// "capture": one window as a JPEG no wider than asked, sized from the window's current frame.
#pragma once

#include "protocol/json.h"
#include "windows/inventory.h"

#include <cstdint>
#include <optional>

namespace imaging {

struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;
};

// The pixel size of a capture of a frame (points used as pixels) no wider than maxWidth, the
// aspect kept and never enlarged, at least 1 × 1; nothing when the frame is too large to be a
// window (no image of that size is ever made).
std::optional<PixelSize> captureSize(double frameWidth, double frameHeight, int64_t maxWidth);

// The reply members "jpg", "w" and "h" of the window's image, or nothing when any step failed.
// `quality` is the encoder's fraction (0.62 for 62 percent). Waits for the capture.
std::optional<protocol::Reply> capture(const windows::WindowEntry& entry, int64_t maxWidth, double quality);

protocol::Reply handleCapture(const protocol::Request& request);

}  // namespace imaging
