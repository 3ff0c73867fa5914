// Window images: the capturable windows, one window's image at a given pixel size, JPEG
// encoding, and the screen-recording permission.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A bitmap: rows top to bottom, 4 bytes a pixel in the order B, G, R, A, alpha not
// premultiplied. Plain pixels, so the same image code serves every back end.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

// The capture service's own object for a window, defined by the back ends whose capture call
// takes that object rather than a number.
struct CaptureServiceWindow;

struct ShareableWindow {
    uint32_t windowID = 0;
    // In points, as the capture service sees the window now.
    Rect frame;
    // Kept until the list of windows is released; empty on back ends that capture by number.
    std::shared_ptr<const CaptureServiceWindow> serviceWindow = nullptr;
};

// The windows that can be captured, in the system's order; nothing on error. Called on a
// worker thread.
std::optional<std::vector<ShareableWindow>> shareableWindows();

// One window, as a shareableWindows() answer gave it, alone (without a shadow around it), with
// the mouse pointer drawn in, at width × height pixels (both at least 1), or smaller with the
// same proportions where the system cannot enlarge the window that far; nothing on error. Called
// on a worker thread.
std::optional<Image> captureWindowImage(const ShareableWindow& window, int64_t width, int64_t height);

// What the screens show in a rectangle of global display coordinates (points): every window,
// menus, popups and tooltips included, panels, the desktop and the pointer, at exactly
// width × height pixels (both at least 1); nothing on error. Called on a worker thread.
std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height);

// JPEG file bytes at a lossy-compression quality from 0.0 to 1.0 (values outside are the
// encoder's to clamp); nothing when encoding fails.
std::optional<std::string> jpegData(const Image& image, double quality);

// A captured image as JPEG file bytes, with its size in pixels.
struct JpegImage {
    int width = 0;
    int height = 0;
    std::string bytes;
};

// captureWindowImage() and captureScreenImage() encoded as jpegData() does, in one call so that
// a back end may encode the rows already scaled while it scales the rest. Called on a worker
// thread.
std::optional<JpegImage> captureWindowJpeg(const ShareableWindow& window, int64_t width, int64_t height, double quality);
std::optional<JpegImage> captureScreenJpeg(const Rect& area, int64_t width, int64_t height, double quality);

// Whether this process may capture the screen; never asks the user.
bool preflightScreenCaptureAccess();
// Asks the user for screen-capture access without waiting; the access state afterwards.
bool requestScreenCaptureAccess();

}  // namespace platform
