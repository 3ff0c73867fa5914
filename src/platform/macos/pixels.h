// Conversions between the seam's plain BGRA pixels and Quartz images, shared by window capture
// and icons.
#pragma once

#include "platform/capture.h"

#include <CoreGraphics/CoreGraphics.h>

#include <functional>
#include <optional>

namespace macos {

// A Quartz image over a copy of the pixels (alpha not premultiplied, sRGB); null when the pixel
// buffer does not match the size or no image can be made. The caller releases it.
CGImageRef createImage(const platform::Image& image);

// Runs `draw` on a new, fully transparent width × height sRGB bitmap and returns what it drew,
// alpha not premultiplied; nothing when no such bitmap can be made.
std::optional<platform::Image> drawPixels(int width, int height, const std::function<void(CGContextRef)>& draw);

// The image's own pixels, in sRGB, alpha not premultiplied; nothing for a null or empty image.
std::optional<platform::Image> pixelsOf(CGImageRef image);

}  // namespace macos
