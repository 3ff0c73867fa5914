#include "imaging/icons.h"

#include "protocol/reply.h"
#include "platform/apps.h"
#include "windows/inventory.h"

#include <utility>

namespace imaging {

// 4096 × 4096 is 64 MB of pixels: far beyond any icon a desktop draws, and the most one
// request may make the agent allocate.
static constexpr int64_t largestIcon = 4096;

static protocol::Reply iconReply(std::optional<protocol::Base64> png)
{
    if (!png) return protocol::ok(false);
    return protocol::ok(true, {{"png", std::move(*png)}});
}

bool iconSizeAllowed(int64_t size)
{
    return size >= 1 && size <= largestIcon;
}

std::optional<protocol::Base64> pngBase64(const platform::Image& icon, int64_t size)
{
    if (!iconSizeAllowed(size)) return std::nullopt;
    const auto square = platform::drawImage(icon, static_cast<int>(size), static_cast<int>(size));
    if (!square) return std::nullopt;
    auto png = platform::pngData(*square);
    if (!png) return std::nullopt;
    return protocol::Base64{std::move(*png)};
}

protocol::Reply handleWindowIcon(const protocol::Request& request)
{
    const auto id = protocol::readText(request, "id");
    if (!id) return protocol::ok(false);
    const auto entry = windows::findWindow(*id);
    if (!entry) return protocol::ok(false);
    const int64_t size = protocol::readInteger(request, "size").value_or(64);
    // Checked before the icon is fetched, so no back end is asked for an absurd size either.
    if (!iconSizeAllowed(size)) return protocol::ok(false);
    const auto icon = platform::applicationIcon(entry->pid, entry->id, size);
    if (!icon) return protocol::ok(false);
    return iconReply(pngBase64(*icon, size));
}

protocol::Reply handleFileIcon(const protocol::Request& request)
{
    const auto path = protocol::readText(request, "path");
    if (!path || !platform::fileExists(*path)) return protocol::ok(false);
    const int64_t size = protocol::readInteger(request, "size").value_or(64);
    if (!iconSizeAllowed(size)) return protocol::ok(false);
    const auto icon = platform::iconForFile(*path, size);
    if (!icon) return protocol::ok(false);
    return iconReply(pngBase64(*icon, size));
}

}  // namespace imaging
