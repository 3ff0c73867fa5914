// Images the agent replies with, decoded for the end-to-end tests to read pixel by pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

// Rows of R, G, B, A pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The bytes of base64 text; throws when the text is not base64.
std::string unbase64(const std::string& text);

// A base64 JPEG as the agent sends it ("jpg"), decoded; empty when it is not one.
Picture decodeJpeg(const std::string& base64);

}  // namespace pictures
