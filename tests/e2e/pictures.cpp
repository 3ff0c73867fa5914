/*
 * Turns base64 JPEG text into RGBA pixels: decodeJpeg gets the bytes from unbase64, sizes its
 * buffer from the JPEG header, then has TurboJPEG fill it.
 */
#include "pictures.h"

#include <turbojpeg.h>

#include <stdexcept>

namespace pictures {

// Written here rather than taken from a library: the tests decode what the agent encoded, and no
// Debian package the tests already use offers base64.
std::string unbase64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Padding ends the input; fewer than 8 leftover bits are dropped.
        if (c == '=') break;
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) throw std::runtime_error("not base64");
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // "TW" gives 19 and 22: bits is 1238, count 12 then 4, and 1238 >> 4 is 77, 'M'. The
            // mask removes bytes already written.
            out.push_back(static_cast<char>((bits >> count) & 255));
        }
    }
    return out;
}

Picture decodeJpeg(const std::string& base64)
{
    // Runs before the decoder exists, so a throw leaks no handle.
    const std::string bytes = unbase64(base64);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    Picture picture;
    if (tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colorspace) == 0) {
        picture = {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
        // Any non-zero result discards the partly filled pixels.
        if (tjDecompress2(decoder, data, bytes.size(), picture.rgba.data(), width, width * 4, height, TJPF_RGBA, 0))
            picture = {};
    }
    tjDestroy(decoder);
    return picture;
}

}  // namespace pictures
