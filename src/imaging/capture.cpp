#include "imaging/capture.h"

#include "imaging/blocking.h"
#include "windows/inventory.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace imaging {

using platform::Fault;
using platform::JpegImage;
using platform::Result;

// No window is larger than this on either edge (the X protocol's limit on a window's size); a
// frame beyond it is corrupt, and no image of that size is made.
static constexpr double largestEdge = 32767;

// A product truncated toward zero, 1 when it is below 1 (or not a number).
static double edge(double product)
{
    return product >= 1.0 ? std::trunc(product) : 1.0;
}

using CapturableList = Result<std::vector<platform::CapturableWindow>>;

// The capturable windows, asked for on the worker thread. A worker that yields nothing (no
// thread, or the listing threw) gives a failure too.
static Pending<std::optional<CapturableList>> startListing()
{
    return startBlocking<std::optional<CapturableList>>([] { return std::optional<CapturableList>(platform::capturableWindows()); });
}

// The capture itself, on a worker thread: the window as the back end listed it.
static Result<JpegImage> captureOnWorker(const CapturableList& windows, uint32_t id, int64_t maxWidth, double quality)
{
    if (!windows) return windows.error();
    for (const platform::CapturableWindow& window : *windows) {
        if (window.id != id) continue;
        const auto size = captureSize(window.frame.width, window.frame.height, maxWidth);
        if (!size) return platform::failure(Fault::invalid, "window too large");
        return platform::captureWindowJpeg(window, size->width, size->height, quality);
    }
    return platform::failure(Fault::failed, "window not capturable");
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

Result<JpegImage> captureWindow(std::string_view id, int64_t maxWidth, double quality)
{
    // The back end lists its windows while the inventory looks the window up: both mostly wait
    // for the window system, so the two waits overlap.
    auto listing = startListing();
    const auto entry = windows::findWindow(id);
    auto listed = finishBlocking(std::move(listing));
    if (!entry) return platform::failure(Fault::gone, "no window " + std::string(id));
    if (!listed) return platform::failure(Fault::failed, "the capturable windows could not be listed");
    auto windows = std::make_shared<CapturableList>(std::move(*listed));
    auto image = blocking<std::optional<Result<JpegImage>>>([windows, id = entry->id, maxWidth, quality] {
        return std::optional<Result<JpegImage>>(captureOnWorker(*windows, id, maxWidth, quality));
    });
    if (!image) return platform::failure(Fault::failed, "the capture did not run");
    return std::move(*image);
}

}  // namespace imaging
