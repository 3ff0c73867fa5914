// How the macOS back end sizes and assembles its screenshots: the pixel size of a single-window
// image, and a screen rectangle cut into the parts that each display shows, put back together as
// one image. Plain C++ over the seam's records, so the rules are unit-tested on any platform.
#pragma once

#include "platform/capture.h"
#include "platform/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace macos {

struct PixelCount {
    int64_t width = 0;
    int64_t height = 0;
};

// The size to configure for an image of one window asked for at `asked` pixels. The window's
// content (the filter's content rectangle, in points, shadow left out) holds content × scale
// pixels, scale being the filter's pixels per point, and the capture service only scales a
// single window down: a size beyond those pixels is held to them, proportions kept, each side at
// least 1. A content rectangle or scale that is empty or not a number leaves the size asked for.
inline PixelCount windowImagePixels(PixelCount asked, platform::Size content, double scale)
{
    const double across = content.width * scale, down = content.height * scale;
    if (!(across >= 1) || !(down >= 1) || asked.width < 1 || asked.height < 1) return asked;
    const double factor = std::min({1.0, across / static_cast<double>(asked.width), down / static_cast<double>(asked.height)});
    if (factor >= 1.0) return asked;
    const auto side = [&](int64_t length) {
        return std::max<int64_t>(1, static_cast<int64_t>(std::trunc(static_cast<double>(length) * factor)));
    };
    return {side(asked.width), side(asked.height)};
}

// One display's share of a screen image.
struct DisplayPart {
    // Index of the display in the list given to displayParts.
    size_t display = 0;
    // What to capture, in points from the display's top-left corner.
    platform::Rect source;
    // Where it goes in the image, in pixels.
    int64_t x = 0, y = 0, width = 0, height = 0;
};

// The parts of `area` (global display coordinates, points) that each display shows, for an image
// of width × height pixels of the whole area. `displays` are the displays' frames in the same
// space; a display with the frame of one listed before it (a mirror) adds nothing. Part edges are
// rounded to whole pixels, so that neighbouring parts meet without a gap or an overlap; a part
// that rounds to no pixels is left out. What no display shows is in no part.
inline std::vector<DisplayPart> displayParts(const platform::Rect& area, int64_t width, int64_t height,
                                             const std::vector<platform::Rect>& displays)
{
    std::vector<DisplayPart> parts;
    if (width < 1 || height < 1 || !(area.width > 0) || !(area.height > 0)) return parts;
    const double perPointX = static_cast<double>(width) / area.width;
    const double perPointY = static_cast<double>(height) / area.height;
    const auto pixel = [](double offset, double perPoint, int64_t limit) {
        return std::clamp<int64_t>(static_cast<int64_t>(std::llround(offset * perPoint)), 0, limit);
    };
    for (size_t i = 0; i < displays.size(); ++i) {
        const platform::Rect& d = displays[i];
        const bool mirror = std::any_of(displays.begin(), displays.begin() + static_cast<std::ptrdiff_t>(i), [&](const platform::Rect& e) {
            return e.x == d.x && e.y == d.y && e.width == d.width && e.height == d.height;
        });
        if (mirror) continue;
        const double left = std::max(area.x, d.x), top = std::max(area.y, d.y);
        const double right = std::min(area.x + area.width, d.x + d.width);
        const double bottom = std::min(area.y + area.height, d.y + d.height);
        if (!(right > left) || !(bottom > top)) continue;
        const int64_t x0 = pixel(left - area.x, perPointX, width), x1 = pixel(right - area.x, perPointX, width);
        const int64_t y0 = pixel(top - area.y, perPointY, height), y1 = pixel(bottom - area.y, perPointY, height);
        if (x1 <= x0 || y1 <= y0) continue;
        parts.push_back({i, {left - d.x, top - d.y, right - left, bottom - top}, x0, y0, x1 - x0, y1 - y0});
    }
    return parts;
}

// A width × height image, opaque black, as what no display shows appears.
inline platform::Image blackImage(int width, int height)
{
    platform::Image image;
    image.width = width;
    image.height = height;
    image.bgra.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    for (size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
    return image;
}

// Copies `part` into `canvas` with its top-left corner at (x, y); what falls outside the canvas
// is cut off.
inline void placeImage(platform::Image& canvas, const platform::Image& part, int64_t x, int64_t y)
{
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + part.width, canvas.width);
    const int64_t bottom = std::min<int64_t>(y + part.height, canvas.height);
    if (right <= left || bottom <= top) return;
    if (part.bgra.size() != static_cast<size_t>(part.width) * static_cast<size_t>(part.height) * 4) return;
    const size_t bytes = static_cast<size_t>(right - left) * 4;
    for (int64_t row = top; row < bottom; ++row) {
        const size_t from = (static_cast<size_t>(row - y) * static_cast<size_t>(part.width) + static_cast<size_t>(left - x)) * 4;
        const size_t to = (static_cast<size_t>(row) * static_cast<size_t>(canvas.width) + static_cast<size_t>(left)) * 4;
        std::memcpy(canvas.bgra.data() + to, part.bgra.data() + from, bytes);
    }
}

}  // namespace macos
