// Image codecs of the Linux back ends (the X11 one and the simulated desktop): JPEG through
// TurboJPEG, PNG through libpng, and the resampler that scales window images and icons.
#pragma once

#include "platform/capture.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace codecs {

// JPEG file bytes, 4:2:0, at a quality fraction (clamped to 0.0 … 1.0; 0 gives the lowest
// quality the encoder has); nothing when encoding fails.
std::optional<std::string> encodeJpeg(const platform::Image& image, double quality);

// PNG file bytes with the alpha channel kept; nothing when encoding fails.
std::optional<std::string> encodePng(const platform::Image& image);

// Pixels somebody else owns: rows top to bottom, B, G, R, A (or X) bytes, `stride` bytes apart.
struct PixelView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
};

// The image's pixels; an empty view when its byte count does not match its size.
PixelView pixelsOf(const platform::Image& image);

enum class Alpha {
    ignored,   // the fourth byte is padding (an X pixmap of depth 24): the result is opaque
    straight,  // real alpha, not premultiplied: filtered premultiplied so edges keep their colour
};

// The whole source drawn onto a width × height bitmap, stretched to fit, with a windowed-sinc
// filter that keeps text legible when shrinking. Nothing for an empty source or target.
std::optional<platform::Image> resample(const PixelView& source, int width, int height, Alpha alpha);

// resample() with Alpha::ignored and then encodeJpeg(), the same bytes, in one step that encodes
// the rows already scaled while the rest are still being scaled.
std::optional<std::string> encodeScaledJpeg(const PixelView& source, int width, int height, double quality);

}  // namespace codecs
