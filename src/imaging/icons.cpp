#include "imaging/icons.h"

#include "platform/icons.h"
#include "windows/inventory.h"

#include <string>
#include <utility>

namespace imaging {

using platform::Fault;
using platform::Result;

// 4096 × 4096 is 64 MB of pixels: far beyond any icon a desktop draws, and the most one
// request may make the agent allocate.
static constexpr int64_t largestIcon = 4096;

static platform::Failure sizeRefused()
{
    return platform::failure(Fault::invalid, "icon size must be 1 to " + std::to_string(largestIcon));
}

bool iconSizeAllowed(int64_t size)
{
    return size >= 1 && size <= largestIcon;
}

Result<std::string> iconPng(const platform::Image& icon, int64_t size)
{
    if (!iconSizeAllowed(size)) return sizeRefused();
    const auto square = platform::drawImage(icon, static_cast<int>(size), static_cast<int>(size));
    if (!square) return platform::failure(Fault::failed, "the icon could not be drawn");
    auto png = platform::pngData(*square);
    if (!png) return platform::failure(Fault::failed, "the icon could not be encoded");
    return std::move(*png);
}

Result<std::string> windowIconPng(std::string_view id, int64_t size)
{
    const auto entry = windows::findWindow(id);
    if (!entry) return platform::failure(Fault::gone, "no window " + std::string(id));
    // Checked before the icon is fetched, so no back end is asked for an absurd size either.
    if (!iconSizeAllowed(size)) return sizeRefused();
    const auto icon = platform::applicationIcon(entry->pid, entry->id, size);
    if (!icon) return platform::failure(Fault::gone, "no icon");
    return iconPng(*icon, size);
}

Result<std::string> fileIconPng(const std::string& path, int64_t size)
{
    if (!platform::fileExists(path)) return platform::failure(Fault::gone, "no file " + path);
    if (!iconSizeAllowed(size)) return sizeRefused();
    const auto icon = platform::iconForFile(path, size);
    if (!icon) return platform::failure(Fault::failed, "no icon");
    return iconPng(*icon, size);
}

}  // namespace imaging
