// Icons: an application's, a file's, drawn at a square size, and encoded as PNG.
#pragma once

#include "platform/capture.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The icon of the application that runs the process, drawn for a square of about `size`
// pixels (the back end picks or renders the closest it has); nothing when the process runs no
// application or the application has no icon. `window` is the window through which the
// application was named: where applications carry their icons on their windows (X11), the
// back end looks there first.
std::optional<Image> applicationIcon(int32_t pid, uint32_t window, int64_t size);

// Whether a file or folder exists at the path, taken exactly as given.
bool fileExists(const std::string& path);

// The icon the desktop shows for the path, drawn for a square of about `size` pixels; nothing
// when no icon could be drawn.
std::optional<Image> iconForFile(const std::string& path, int64_t size);

// A new width × height bitmap holding the whole image drawn stretched over it, its pixels
// alpha included replacing the bitmap's (a copy, not a blend); nothing when no bitmap of that
// size can be made or the image is empty.
std::optional<Image> drawImage(const Image& image, int width, int height);

// PNG file bytes of the image, alpha kept; nothing when encoding fails.
std::optional<std::string> pngData(const Image& image);

}  // namespace platform
