#include "platform/capture.h"
#include "platform/codecs/codecs.h"
#include "platform/sim/desktop.h"

namespace platform {

std::optional<std::vector<ShareableWindow>> shareableWindows()
{
    return sim::desktop().shareable;
}

// The window's picture scaled to the size asked for, as a capture service would render it.
std::optional<Image> captureWindowImage(const ShareableWindow& window, int64_t width, int64_t height)
{
    auto& d = sim::desktop();
    ++d.captureCalls;
    d.captures.push_back({window.windowID, width, height, std::this_thread::get_id()});
    auto found = d.windowImages.find(window.windowID);
    if (found == d.windowImages.end() || width < 1 || height < 1 || width > 1 << 15 || height > 1 << 15)
        return std::nullopt;
    const Image& picture = found->second;
    return codecs::resample(codecs::pixelsOf(picture),
                            static_cast<int>(width), static_cast<int>(height), codecs::Alpha::ignored);
}

std::optional<std::string> jpegData(const Image& image, double quality)
{
    sim::desktop().jpegQualities.push_back(quality);
    return codecs::encodeJpeg(image, quality);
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
