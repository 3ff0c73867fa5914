#include "platform/codecs/codecs.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace codecs {

std::optional<std::string> encodeJpeg(const platform::Image& image, double quality)
{
    if (image.width < 1 || image.height < 1 ||
        image.bgra.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return std::nullopt;
    // TurboJPEG takes whole percents from 1 to 100.
    const double percent = std::isnan(quality) ? 0.0 : std::round(std::fmin(std::fmax(quality, 0.0), 1.0) * 100.0);
    const int jpegQuality = std::max(1, static_cast<int>(percent));

    tjhandle encoder = tjInitCompress();
    if (!encoder) return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, image.bgra.data(), image.width, image.width * 4, image.height, TJPF_BGRX,
                                   &buffer, &size, TJSAMP_420, jpegQuality, 0);
    std::optional<std::string> bytes;
    if (!failed && buffer) bytes = std::string(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    tjDestroy(encoder);
    return bytes;
}

}  // namespace codecs
