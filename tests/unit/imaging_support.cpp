#include "imaging_support.h"

#include "protocol/reply.h"

#include <png.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

namespace imagingtest {

void addWindow(uint32_t id, int32_t pid, platform::Rect bounds)
{
    platform::Window window;
    window.id = id;
    window.pid = pid;
    window.frame = bounds;
    window.app = "Probe";
    window.title = "probe";
    sim::desktop().windowList->push_back(window);
}

platform::Image quadrants(int width, int height)
{
    // B, G, R of each quadrant: red, green, blue, white.
    static const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    platform::Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* colour = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            uint8_t* p = &image.bgra[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = 255;
        }
    }
    return image;
}

protocol::Reply run(protocol::Reply (*handler)(const protocol::Request&), const std::string& line)
{
    auto request = protocol::parseRequest(line);
    EXPECT_TRUE(request) << line;
    return handler(request.value_or(protocol::Request{}));
}

std::string encoded(const protocol::Reply& reply)
{
    std::string out;
    protocol::encodeReply(reply, out);
    return out;
}

std::string keys(const protocol::Reply& reply)
{
    std::string out;
    for (const auto& [key, value] : reply) out += (out.empty() ? "" : ",") + key;
    return out;
}

std::string payload(const protocol::Reply& reply, const char* key)
{
    const protocol::ReplyValue* value = protocol::findMember(reply, key);
    if (!value) return {};
    const auto* data = std::get_if<protocol::Base64>(&value->value);
    return data ? data->bytes : std::string{};
}

std::optional<platform::Image> decodeJpeg(const std::string& bytes)
{
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::optional<platform::Image> image;
    if (tjDecompressHeader3(decoder, data, bytes.size(), &width, &height, &subsampling, &colorspace) == 0) {
        platform::Image decoded{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
        if (tjDecompress2(decoder, data, bytes.size(), decoded.bgra.data(), width, width * 4, height, TJPF_BGRA, 0) == 0)
            image = std::move(decoded);
    }
    tjDestroy(decoder);
    return image;
}

std::optional<platform::Image> decodePng(const std::string& bytes)
{
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&description, bytes.data(), bytes.size())) return std::nullopt;
    description.format = PNG_FORMAT_BGRA;
    platform::Image image{static_cast<int>(description.width), static_cast<int>(description.height),
                          std::vector<uint8_t>(PNG_IMAGE_SIZE(description))};
    if (!png_image_finish_read(&description, nullptr, image.bgra.data(), 0, nullptr)) return std::nullopt;
    return image;
}

}  // namespace imagingtest
