// One still image through ScreenCaptureKit's screenshot call, shared by window capture and screen
// images: the worker thread that calls in waits for the completion within the capture bound (see
// completion.h).
#pragma once

#include "platform/capture.h"

#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <optional>

namespace macos {

// The filter's content as the configuration sizes it, in sRGB pixels; nothing when the call
// fails, delivers no image or does not complete in time.
std::optional<platform::Image> screenshot(SCContentFilter* filter, SCStreamConfiguration* configuration);

}  // namespace macos
