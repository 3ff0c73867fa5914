// Window and screen images: the windows that can be captured, one window's or one area's image
// as JPEG bytes at a given pixel size, and the screen-capture permission.
#pragma once

#include "platform/failure.h"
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

// What a back end keeps of a listed window to capture it later; defined only by back ends whose
// capture needs more than the window's number. Opaque above the seam.
struct WindowSource;

// A window that can be captured, as the back end sees it now.
struct CapturableWindow {
    uint32_t id = 0;
    // In global top-left points.
    Rect frame;
    // Kept as long as the list is; empty where the number alone names the window (X11, sim).
    std::shared_ptr<const WindowSource> source = nullptr;
};

// A captured image as JPEG file bytes, with its size in pixels.
struct JpegImage {
    int width = 0;
    int height = 0;
    std::string bytes;
};

// The windows that can be captured, front to back; a failure (noDesktop, denied, failed) when
// they cannot be listed. Called on a worker thread.
Result<std::vector<CapturableWindow>> capturableWindows();

// One window, as capturableWindows() listed it, alone (without a shadow around it), with the
// pointer drawn in, at width × height pixels (both at least 1) or smaller with the same
// proportions where the system cannot enlarge it that far, encoded as JPEG at a quality from 0.0
// to 1.0; a failure (gone, denied, failed) when it cannot be captured. Called on a worker thread.
Result<JpegImage> captureWindowJpeg(const CapturableWindow& window, int64_t width, int64_t height, double quality);

// What the screens show in a rectangle of global top-left points (every window, menus, popups,
// panels, the desktop and the pointer) at exactly width × height pixels, encoded as JPEG; a
// failure (noDesktop, denied, failed) when it cannot be captured. Called on a worker thread.
Result<JpegImage> captureScreenJpeg(const Rect& area, int64_t width, int64_t height, double quality);

// The back ends' building blocks of the two captures above, unencoded, and the encoder they
// share; nothing on error.
std::optional<Image> captureWindowImage(const CapturableWindow& window, int64_t width, int64_t height);
std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height);
std::optional<std::string> jpegData(const Image& image, double quality);

// Whether this process may capture the screen; never asks the user.
bool preflightScreenCaptureAccess();
// Asks the user for screen-capture access without waiting; the access state afterwards.
bool requestScreenCaptureAccess();

}  // namespace platform
