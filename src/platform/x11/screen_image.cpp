// Screen images on X: the root window's pixels, which the server composites from every window
// (menus and tooltips, which bypass the window manager, included), read through shared memory
// when the server offers it, with the pointer drawn in and scaled to the size asked for. Runs on
// the capture worker thread; the state below has its own lock.
#include "platform/capture.h"
#include "platform/screens.h"

#include "platform/codecs/codecs.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// A shared-memory segment attached to the server, kept for the next screen image.
struct ScreenSegment {
    uint64_t generation = 0;
    xcb_shm_seg_t id = 0;
    uint8_t* memory = nullptr;
    size_t size = 0;
    bool unusable = false;  // the server cannot share memory with us (a remote display)
};

// Root coordinates of the part of the screen grabbed.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

static std::mutex screenLock;  // guards the state below
static ScreenSegment screenSegment;
static uint64_t screenFixesGeneration = 0;

template <typename T>
static std::unique_ptr<T, decltype(&std::free)> owned(T* pointer)
{
    return {pointer, &std::free};
}

// A segment of at least `bytes` attached on the current connection; null when shared memory
// cannot be used. Caller holds the lock.
static uint8_t* screenMemory(xcb_connection_t* c, size_t bytes)
{
    const uint64_t generation = x11::generation();
    if (screenSegment.generation != generation) {
        if (screenSegment.memory) shmdt(screenSegment.memory);
        screenSegment = {};
        screenSegment.generation = generation;
        screenSegment.unusable = !x11::hasExtension("MIT-SHM");
    }
    if (screenSegment.unusable) return nullptr;
    if (screenSegment.memory && screenSegment.size >= bytes) return screenSegment.memory;
    if (screenSegment.memory) {
        xcb_shm_detach(c, screenSegment.id);
        shmdt(screenSegment.memory);
        screenSegment.memory = nullptr;
    }
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    auto error = owned(xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0)));
    // Marked for removal at once: the segment goes away with its last user, even if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(memory);
        screenSegment.unusable = true;
        return nullptr;
    }
    screenSegment.id = seg;
    screenSegment.memory = static_cast<uint8_t*>(memory);
    screenSegment.size = bytes;
    return screenSegment.memory;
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

// The pointer drawn over the pixels of the box. Caller holds the lock.
static void drawPointer(xcb_connection_t* c, const Box& box, uint8_t* pixels, size_t stride)
{
    if (!x11::hasExtension("XFIXES")) return;
    if (screenFixesGeneration != x11::generation()) {
        // The server answers XFIXES requests only from clients that announced their version.
        owned(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 6, 0), nullptr));
        screenFixesGeneration = x11::generation();
    }
    auto cursor = owned(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!cursor) return;
    const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    const int left = cursor->x - cursor->xhot - box.x, top = cursor->y - cursor->yhot - box.y;
    for (int y = std::max(0, -top); y < cursor->height && top + y < box.height; ++y) {
        for (int x = std::max(0, -left); x < cursor->width && left + x < box.width; ++x) {
            const uint32_t source = argb[y * cursor->width + x];
            const uint32_t alpha = source >> 24;
            if (alpha == 0) continue;
            uint8_t* target = pixels + static_cast<size_t>(top + y) * stride + static_cast<size_t>(left + x) * 4;
            // Premultiplied source over the screen.
            for (int k = 0; k < 3; ++k) {
                const uint32_t value = (source >> (8 * k)) & 255;
                target[k] = static_cast<uint8_t>(std::min<uint32_t>(255, value + (target[k] * (255 - alpha) + 127) / 255));
            }
        }
    }
}

std::optional<std::string> displayUnavailable()
{
    if (!x11::connection()) return std::string("no X display");
    return std::nullopt;
}

std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return std::nullopt;
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* s = x11::screen();
    if (!c || !s || !rootPixelsAreWords(c, s)) return std::nullopt;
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
    if (uint8_t* memory = screenMemory(c, bytes)) {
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
    drawPointer(c, box, pixels, stride);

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
    return codecs::resample(view, int(width), int(height), codecs::Alpha::ignored);
}

}  // namespace platform
