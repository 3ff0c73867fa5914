// Screen images on X: the root window's pixels, which the server composites from every window
// (menus and tooltips, which bypass the window manager, included), read through shared memory
// when the server offers it, with the pointer drawn in and scaled to the size asked for. Runs on
// the capture worker thread; the state below has its own lock.
#include "platform/capture.h"
#include "platform/screens.h"

#include "platform/codecs/codecs.h"
#include "platform/x11/failures.h"
#include "platform/x11/monitors.h"
#include "platform/x11/session.h"
#include "platform/x11/shared_memory.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Root coordinates of the part of the screen grabbed.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

static std::mutex screenLock;  // guards the state below
static x11::SharedSegment screenSegment;  // kept for the next screen image

template <typename T>
static std::unique_ptr<T, decltype(&std::free)> owned(T* pointer)
{
    return {pointer, &std::free};
}

// Whether the root's pixels come as 32-bit little-endian B, G, R, X words.
static bool rootPixelsAreWords(xcb_connection_t* c, const xcb_screen_t* s)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == s->root_depth) return it.data->bits_per_pixel == 32;
    return false;
}

Status desktopReachable()
{
    if (!x11::session()) return x11::noDisplay();
    return {};
}

std::string desktopAdvice()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no X display: DISPLAY is unset";
    return std::string("no X display: cannot use DISPLAY=") + display +
           " (is its X server running with the XTEST extension, and XAUTHORITY set for it?)";
}

// What lies under the area, with the pointer drawn in, handed to `use` while the state lock
// keeps the pixels; nothing when the screen cannot be read.
template <typename Result>
static std::optional<Result> withScreenPixels(const Rect& area, int64_t width, int64_t height,
                                              const std::function<std::optional<Result>(const codecs::PixelView&)>& use)
{
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return std::nullopt;
    // The sessions the monitors' calls were given are let go when the image is done.
    struct Released {
        ~Released() { x11::releaseSessions(); }
    } const released;
    const x11::SessionRef session = x11::session();
    if (!session) return std::nullopt;
    xcb_connection_t* c = session->connection();
    xcb_screen_t* s = session->screen();
    if (!rootPixelsAreWords(c, s)) return std::nullopt;
    const Point origin = x11::primaryOrigin();
    const double left = std::round(area.x + origin.x), top = std::round(area.y + origin.y);
    const double right = left + std::round(area.width), bottom = top + std::round(area.height);
    // Only what lies on the root window can be read; the rest of the area stays black.
    const double cutLeft = std::max(left, 0.0), cutTop = std::max(top, 0.0);
    const double cutRight = std::min(right, double(s->width_in_pixels)), cutBottom = std::min(bottom, double(s->height_in_pixels));
    if (!(right > left) || !(bottom > top) || !(cutRight > cutLeft) || !(cutBottom > cutTop) || right - left > 32767 ||
        bottom - top > 32767)
        return std::nullopt;
    const Box box{int(cutLeft), int(cutTop), int(cutRight - cutLeft), int(cutBottom - cutTop)};
    const size_t bytes = size_t(box.width) * size_t(box.height) * 4;

    std::lock_guard guard(screenLock);
    std::unique_ptr<uint8_t, decltype(&std::free)> reply{nullptr, &std::free};
    uint8_t* pixels = nullptr;
    if (uint8_t* memory = x11::sharedMemory(screenSegment, session, bytes)) {
        auto shm = owned(xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, s->root, int16_t(box.x), int16_t(box.y), uint16_t(box.width), uint16_t(box.height), ~0u,
                                 XCB_IMAGE_FORMAT_Z_PIXMAP, screenSegment.id, 0),
            nullptr));
        if (shm && shm->size >= bytes) pixels = memory;
    } else {
        auto plain = owned(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, int16_t(box.x), int16_t(box.y), uint16_t(box.width),
                             uint16_t(box.height), ~0u),
            nullptr));
        if (plain && size_t(xcb_get_image_data_length(plain.get())) >= bytes) {
            pixels = xcb_get_image_data(plain.get());
            reply.reset(reinterpret_cast<uint8_t*>(plain.release()));
        }
    }
    if (!pixels) return std::nullopt;
    const size_t stride = size_t(box.width) * 4;
    x11::drawPointer(*session, box.x, box.y, pixels, box.width, box.height, stride, false);

    codecs::PixelView view{pixels, box.width, box.height, stride};
    // An area reaching past the root window: the part read, placed on black.
    std::vector<uint8_t> canvas;
    if (box.x != left || box.y != top || box.width != right - left || box.height != bottom - top) {
        const int fullWidth = int(right - left), fullHeight = int(bottom - top);
        canvas.assign(size_t(fullWidth) * size_t(fullHeight) * 4, 0);
        for (int y = 0; y < box.height; ++y)
            std::memcpy(&canvas[(size_t(box.y - top) + size_t(y)) * size_t(fullWidth) * 4 + size_t(box.x - left) * 4],
                        pixels + size_t(y) * stride, stride);
        view = {canvas.data(), fullWidth, fullHeight, size_t(fullWidth) * 4};
    }
    return use(view);
}

std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height)
{
    return withScreenPixels<Image>(area, width, height, [&](const codecs::PixelView& pixels) {
        return codecs::resample(pixels, int(width), int(height), codecs::Alpha::ignored);
    });
}

Result<JpegImage> captureScreenJpeg(const Rect& area, int64_t width, int64_t height, double quality)
{
    auto image = withScreenPixels<JpegImage>(area, width, height, [&](const codecs::PixelView& pixels) -> std::optional<JpegImage> {
        auto bytes = codecs::encodeScaledJpeg(pixels, int(width), int(height), quality);
        if (!bytes) return std::nullopt;
        return JpegImage{int(width), int(height), std::move(*bytes)};
    });
    if (!image) return x11::session() ? failure(Fault::failed, "the screen could not be read") : x11::noDisplay();
    return std::move(*image);
}

}  // namespace platform
