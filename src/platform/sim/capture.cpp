#include "platform/capture.h"
#include "platform/codecs/codecs.h"
#include "platform/sim/desktop.h"

#include <new>
#include <utility>

namespace platform {

Result<std::vector<CapturableWindow>> capturableWindows()
{
    const auto& listed = sim::desktop().capturable;
    if (!listed) return failure(Fault::failed, "the capturable windows could not be listed");
    return *listed;
}

// The window's picture scaled to the size asked for, as a capture service would render it.
std::optional<Image> captureWindowImage(const CapturableWindow& window, int64_t width, int64_t height)
{
    auto& d = sim::desktop();
    ++d.captureCalls;
    d.captures.push_back({window.id, width, height, std::this_thread::get_id()});
    if (d.captureAllocationFailures > 0) {
        --d.captureAllocationFailures;
        throw std::bad_alloc();
    }
    auto found = d.windowImages.find(window.id);
    if (found == d.windowImages.end() || width < 1 || height < 1 || width > 1 << 15 || height > 1 << 15)
        return std::nullopt;
    const Image& picture = found->second;
    return codecs::resample(codecs::pixelsOf(picture),
                            static_cast<int>(width), static_cast<int>(height), codecs::Alpha::ignored);
}

// The part of the screen picture under the area, scaled to the size asked for.
std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height)
{
    auto& d = sim::desktop();
    d.screenCaptures.push_back({area, width, height, std::this_thread::get_id()});
    const Image& picture = d.screenPicture;
    const double left = area.x - d.screenPictureOrigin.x, top = area.y - d.screenPictureOrigin.y;
    if (width < 1 || height < 1 || width > 1 << 15 || height > 1 << 15 || area.width < 1 || area.height < 1 ||
        left < 0 || top < 0 || left + area.width > picture.width || top + area.height > picture.height)
        return std::nullopt;
    const codecs::PixelView whole = codecs::pixelsOf(picture);
    const codecs::PixelView part{whole.data + static_cast<size_t>(top) * whole.stride + static_cast<size_t>(left) * 4,
                                 static_cast<int>(area.width), static_cast<int>(area.height), whole.stride};
    return codecs::resample(part, static_cast<int>(width), static_cast<int>(height), codecs::Alpha::ignored);
}

std::optional<std::string> jpegData(const Image& image, double quality)
{
    sim::desktop().jpegQualities.push_back(quality);
    return codecs::encodeJpeg(image, quality);
}

// The image first, then the JPEG, so tests see both steps as a capture service has them.
static Result<JpegImage> encoded(const std::optional<Image>& image, double quality)
{
    if (!image) return failure(Fault::failed, "not captured");
    auto bytes = jpegData(*image, quality);
    if (!bytes) return failure(Fault::failed, "not encoded");
    return JpegImage{image->width, image->height, std::move(*bytes)};
}

Result<JpegImage> captureWindowJpeg(const CapturableWindow& window, int64_t width, int64_t height, double quality)
{
    return encoded(captureWindowImage(window, width, height), quality);
}

Result<JpegImage> captureScreenJpeg(const Rect& area, int64_t width, int64_t height, double quality)
{
    return encoded(captureScreenImage(area, width, height), quality);
}

bool preflightScreenCaptureAccess()
{
    sim::desktop().permissionCalls.push_back("preflight");
    return sim::desktop().screenCapture;
}

bool requestScreenCaptureAccess()
{
    auto& d = sim::desktop();
    d.permissionCalls.push_back("request");
    d.screenCapture = d.screenCaptureAfterRequest;
    return d.screenCapture;
}

}  // namespace platform
