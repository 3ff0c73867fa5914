// Icons from the desktop's icon theme, found the way freedesktop desktops find them.
#pragma once

#include "platform/capture.h"

#include <optional>
#include <string>
#include <vector>

namespace x11 {

// The first of the names the user's icon theme (or a theme it inherits, or hicolor, or the
// unthemed pixmaps) has, drawn for a square of about `size` pixels; nothing when none is found.
std::optional<platform::Image> themedIcon(const std::vector<std::string>& names, int size);

// An icon file (PNG, SVG, XPM …) as a bitmap; an SVG is rendered at `size` pixels, a bitmap
// loaded as it is. Nothing when the file cannot be read.
std::optional<platform::Image> loadIconFile(const std::string& path, int size);

}  // namespace x11
