/*
 * Encodes a BGRA image as PNG bytes with libpng's simplified API, after checking that the byte
 * count matches the size. Failure at either pass gives nothing.
 */
#include "platform/codecs/codecs.h"

#include <png.h>

namespace codecs {

std::optional<std::string> encodePng(const platform::Image& image)
{
    if (image.width < 1 || image.height < 1 ||
        image.bgra.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return std::nullopt;
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(image.width);
    description.height = static_cast<png_uint_32>(image.height);
    description.format = PNG_FORMAT_BGRA;
    // First pass measures, second writes.
    png_alloc_size_t size = 0;
    // A null destination makes libpng only report the size needed. The row stride of 0 means
    // tightly packed rows, which the check above guarantees.
    if (!png_image_write_to_memory(&description, nullptr, &size, 0, image.bgra.data(), 0, nullptr)) {
        png_image_free(&description);
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    const bool written = png_image_write_to_memory(&description, bytes.data(), &size, 0, image.bgra.data(), 0, nullptr);
    png_image_free(&description);
    if (!written) return std::nullopt;
    // The second pass stores the byte count it really wrote in size.
    bytes.resize(size);
    return bytes;
}

}  // namespace codecs
