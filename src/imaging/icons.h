// Application and file icons as square PNG images.
#pragma once

#include "platform/capture.h"
#include "platform/failure.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace imaging {

// Whether an icon square of this edge is drawn at all: at least 1 pixel, and small enough that
// a request can never make the agent allocate an absurd bitmap.
bool iconSizeAllowed(int64_t size);

// The icon drawn stretched over a size × size square, alpha kept, as PNG bytes; invalid when the
// size is not allowed, failed when drawing or encoding fails.
platform::Result<std::string> iconPng(const platform::Image& icon, int64_t size);

// The icon of the application owning the window an id text names, as iconPng() draws it; gone
// when no such window is listed or its application shows no icon.
platform::Result<std::string> windowIconPng(std::string_view id, int64_t size);

// The icon the desktop shows for a file or folder, as iconPng() draws it; gone when nothing
// exists at the path, failed when no icon could be drawn.
platform::Result<std::string> fileIconPng(const std::string& path, int64_t size);

}  // namespace imaging
