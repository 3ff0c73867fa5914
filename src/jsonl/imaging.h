// The JSON-lines handlers of the imaging operations.
#pragma once

#include "imaging/screenshot.h"
#include "protocol/json.h"

namespace jsonl {

// "capture": {"id", "maxWidth" (1280), "quality" (62)} → "jpg", "w", "h".
protocol::Reply handleCapture(const protocol::Request& request);
// "windowIcon": {"id", "size" (64)} → "png"; "fileIcon": {"path", "size" (64)} → "png".
protocol::Reply handleWindowIcon(const protocol::Request& request);
protocol::Reply handleFileIcon(const protocol::Request& request);
// "screens" → "screens"; "screenshot": {"screen" | "x", "y", "w", "h", "maxWidth", "quality"}.
protocol::Reply handleScreens(const protocol::Request& request);
protocol::Reply handleScreenshot(const protocol::Request& request);

// The area members of a screenshot request, read as every argument is.
imaging::AreaRequest areaRequest(const protocol::Request& request);

}  // namespace jsonl
