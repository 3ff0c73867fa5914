// "windowIcon" and "fileIcon": application and file icons as square PNG images.
#pragma once

#include "protocol/json.h"
#include "platform/capture.h"

#include <cstdint>
#include <optional>

namespace imaging {

// Whether an icon square of this edge is drawn at all: at least 1 pixel, and small enough that
// a request can never make the agent allocate an absurd bitmap.
bool iconSizeAllowed(int64_t size);

// The icon drawn stretched over a size × size square, alpha kept, as PNG bytes written in
// base64; nothing when the size is not allowed or drawing or encoding fails.
std::optional<protocol::Base64> pngBase64(const platform::Image& icon, int64_t size);

protocol::Reply handleWindowIcon(const protocol::Request& request);
protocol::Reply handleFileIcon(const protocol::Request& request);

}  // namespace imaging
