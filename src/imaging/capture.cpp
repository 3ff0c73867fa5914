#include "imaging/capture.h"

#include "protocol/reply.h"
#include "imaging/blocking.h"
#include "platform/capture.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace imaging {

// No window is larger than this on either edge (the X protocol's limit on a window's size); a
// frame beyond it is corrupt, and no image of that size is made.
static constexpr double largestEdge = 32767;

// A product truncated toward zero, 1 when it is below 1 (or not a number).
static double edge(double product)
{
    return product >= 1.0 ? std::trunc(product) : 1.0;
}

std::optional<PixelSize> captureSize(double frameWidth, double frameHeight, int64_t maxWidth)
{
    const double divisor = frameWidth >= 1.0 ? frameWidth : 1.0;
    double scale = static_cast<double>(maxWidth) / divisor;
    if (scale > 1.0) scale = 1.0;
    const double width = edge(frameWidth * scale), height = edge(frameHeight * scale);
    if (!(width <= largestEdge) || !(height <= largestEdge)) return std::nullopt;
    return PixelSize{static_cast<int64_t>(width), static_cast<int64_t>(height)};
}

using ShareableList = std::optional<std::vector<platform::ShareableWindow>>;

// The capture service's list of windows, asked for on the worker thread.
static Pending<ShareableList> startListing()
{
    return startBlocking<ShareableList>([] { return platform::shareableWindows(); });
}

// The capture itself, on a worker thread: the window as the capture service listed it.
static std::optional<platform::JpegImage> captureOnWorker(const ShareableList& windows, uint32_t id, int64_t maxWidth,
                                                          double quality)
{
    if (!windows) return std::nullopt;
    for (const platform::ShareableWindow& window : *windows) {
        if (window.windowID != id) continue;
        const auto size = captureSize(window.frame.width, window.frame.height, maxWidth);
        if (!size) return std::nullopt;
        return platform::captureWindowJpeg(window, size->width, size->height, quality);
    }
    return std::nullopt;
}

static std::optional<protocol::Reply> captureListed(Pending<ShareableList> listing, uint32_t id, int64_t maxWidth,
                                                   double quality)
{
    auto windows = std::make_shared<ShareableList>(finishBlocking(std::move(listing)));
    auto image = blocking<std::optional<platform::JpegImage>>(
        [windows, id, maxWidth, quality] { return captureOnWorker(*windows, id, maxWidth, quality); });
    if (!image) return std::nullopt;
    return protocol::Reply{{"jpg", protocol::Base64{std::move(image->bytes)}},
                          {"w", int64_t{image->width}},
                          {"h", int64_t{image->height}}};
}

std::optional<protocol::Reply> capture(const windows::WindowEntry& entry, int64_t maxWidth, double quality)
{
    return captureListed(startListing(), entry.id, maxWidth, quality);
}

protocol::Reply handleCapture(const protocol::Request& request)
{
    const auto id = protocol::readText(request, "id");
    if (!id) return protocol::ok(false);
    // The capture service lists its windows while the inventory looks the window up: both mostly
    // wait for the window system, so the two waits overlap.
    auto listing = startListing();
    const auto entry = windows::findWindow(*id);
    if (!entry) {
        finishBlocking(std::move(listing));
        return protocol::ok(false);
    }
    const int64_t maxWidth = protocol::readInteger(request, "maxWidth").value_or(1280);
    const double quality = static_cast<double>(protocol::readInteger(request, "quality").value_or(62)) / 100.0;
    auto reply = captureListed(std::move(listing), entry->id, maxWidth, quality);
    if (!reply) return protocol::ok(false);
    return protocol::ok(true, std::move(*reply));
}

}  // namespace imaging
