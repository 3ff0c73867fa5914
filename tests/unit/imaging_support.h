// Helpers of the imaging tests: seeding windows on the simulated desktop, decoding images.
#pragma once

#include "protocol/json.h"
#include "platform/sim/desktop.h"

#include <optional>
#include <string>

namespace imagingtest {

// Lists a window in the window list, with its owner.
void addWindow(uint32_t id, int32_t pid, platform::Rect bounds);

// Picture of w × h pixels: four quadrants, red, green, blue and white from the top left.
platform::Image quadrants(int width, int height);

// Runs one request line through a handler.
protocol::Reply run(protocol::Reply (*handler)(const protocol::Request&), const std::string& line);

// The reply as the channel writes it.
std::string encoded(const protocol::Reply& reply);

// The member names of a reply, in order, joined by commas.
std::string keys(const protocol::Reply& reply);

// The bytes a Base64 member carries; empty when the member is missing or not image data.
std::string payload(const protocol::Reply& reply, const char* key);

std::optional<platform::Image> decodeJpeg(const std::string& bytes);
std::optional<platform::Image> decodePng(const std::string& bytes);

}  // namespace imagingtest
