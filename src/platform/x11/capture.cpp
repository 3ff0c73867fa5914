// Window capture on X: the visible window (the client with the window manager's decorations,
// without invisible resize borders or client-side shadows), cut from the pixmap the Composite
// extension keeps for the top-level window that holds it (so covered parts and parts past the
// screen edge are there too), through shared memory when the server offers it, with the pointer
// drawn in and scaled to the size asked for. Runs on a capture worker thread; xcb and the connection are
// thread-safe, and the state below has its own lock.
#include "platform/capture.h"

#include "platform/codecs/codecs.h"
#include "platform/windows.h"
#include "platform/x11/clients.h"
#include "platform/x11/session.h"
#include "platform/x11/failures.h"
#include "platform/x11/decorations.h"
#include "platform/x11/imaging_start.h"
#include "platform/x11/shared_memory.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace platform {

namespace {

struct Frame {
    xcb_window_t window = XCB_WINDOW_NONE;
    int32_t rootX = 0, rootY = 0;  // outer top-left corner, border included
    uint16_t width = 0, height = 0;
    uint8_t depth = 0;
};

// The part of a top-level window's pixmap that is the visible window: its corner in the pixmap
// (negative, or past the end, where the visible window reaches beyond the top-level window).
struct Cut {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
};

// A window's pixels as the server handed them out.
struct Grab {
    std::unique_ptr<uint8_t, decltype(&std::free)> reply{nullptr, &std::free};  // plain GetImage
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
};

}  // namespace

static std::mutex stateLock;  // guards the state below
static x11::SharedSegment segment;  // kept from one capture to the next

// Whether this session redirected the root's children.
namespace {
struct Redirection {
    bool done = false;
};
}  // namespace

// Lets go, when a capture on the worker thread ends, of the sessions its calls were given.
struct SessionsReleased {
    ~SessionsReleased() { x11::releaseSessions(); }
};

// Frees what an error reply or a reply holds.
template <typename T>
static std::unique_ptr<T, decltype(&std::free)> owned(T* pointer)
{
    return {pointer, &std::free};
}

// Redirects the root's children once per connection.
static void redirect()
{
    const x11::SessionRef session = x11::session();
    if (!session || !session->hasExtension("Composite")) return;
    xcb_connection_t* c = session->connection();
    xcb_screen_t* s = session->screen();
    std::lock_guard guard(stateLock);
    bool& done = session->state<Redirection>().done;
    if (done) return;
    done = true;
    owned(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    // Automatic redirection sits beside a compositing manager's manual one; an error here leaves
    // the windows redirected by whoever did it first, which serves as well.
    owned(xcb_request_check(c, xcb_composite_redirect_subwindows_checked(c, s->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
}

// The top-level window that holds the client: the window manager's frame, or the client itself
// when no window manager reparented it. Nothing when it is gone or not shown.
static std::optional<Frame> frameOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t client)
{
    xcb_window_t window = client;
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) break;
        window = tree->parent;
    }
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const auto geometryCookie = xcb_get_geometry(c, window);
    auto attributes = owned(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    auto geometry = owned(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    // A minimised client is unmapped; some window managers leave its frame mapped.
    if (window != client) {
        auto own = owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, client), nullptr));
        if (!own || own->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    }
    Frame frame;
    frame.window = window;
    frame.rootX = geometry->x;
    frame.rootY = geometry->y;
    frame.width = static_cast<uint16_t>(geometry->width + 2 * geometry->border_width);
    frame.height = static_cast<uint16_t>(geometry->height + 2 * geometry->border_width);
    frame.depth = geometry->depth;
    return frame;
}

// Whether pixels of this depth come as 32-bit little-endian B, G, R, X words.
static bool thirtyTwoBitPixels(xcb_connection_t* c, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    return false;
}

// The visible window's current content, read from its top-level window's Composite pixmap; what
// lies outside that pixmap stays black. Caller holds the state lock.
static std::optional<Grab> grabFrame(const x11::SessionRef& session, const Frame& frame, const Cut& cut)
{
    xcb_connection_t* c = session->connection();
    // The cut within the pixmap.
    const int32_t left = std::max(cut.x, 0), top = std::max(cut.y, 0);
    const int32_t right = std::min(cut.x + cut.width, int32_t(frame.width));
    const int32_t bottom = std::min(cut.y + cut.height, int32_t(frame.height));
    if (right <= left || bottom <= top) return std::nullopt;
    const auto width = uint16_t(right - left), height = uint16_t(bottom - top);
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    uint8_t* memory = x11::sharedMemory(segment, session, bytes);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_void_cookie_t named = xcb_composite_name_window_pixmap_checked(c, frame.window, pixmap);
    // The image is asked for before the naming is checked, so both take one round trip; an image
    // of a pixmap that was never named fails too and is let go.
    xcb_shm_get_image_cookie_t shared{};
    xcb_get_image_cookie_t plain{};
    if (memory)
        shared = xcb_shm_get_image(c, pixmap, int16_t(left), int16_t(top), width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                   segment.id, 0);
    else
        plain = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, int16_t(left), int16_t(top), width, height, ~0u);
    const bool unnamed = owned(xcb_request_check(c, named)) != nullptr;
    std::optional<Grab> grab;
    if (memory) {
        auto reply = owned(xcb_shm_get_image_reply(c, shared, nullptr));
        if (reply && reply->size >= bytes && !unnamed) grab = Grab{{nullptr, &std::free}, memory, width, height};
    } else {
        auto reply = owned(xcb_get_image_reply(c, plain, nullptr));
        if (reply && !unnamed && static_cast<size_t>(xcb_get_image_data_length(reply.get())) >= bytes) {
            uint8_t* pixels = xcb_get_image_data(reply.get());
            grab = Grab{{reinterpret_cast<uint8_t*>(reply.release()), &std::free}, pixels, width, height};
        }
    }
    if (!unnamed) xcb_free_pixmap(c, pixmap);
    if (!grab || (left == cut.x && top == cut.y && width == cut.width && height == cut.height)) return grab;
    // Part of the visible window lies outside the top-level window: place what there is.
    auto* whole = static_cast<uint8_t*>(std::calloc(size_t(cut.width) * size_t(cut.height), 4));
    if (!whole) return std::nullopt;
    for (int row = 0; row < height; ++row)
        std::memcpy(whole + ((size_t(top - cut.y) + row) * size_t(cut.width) + size_t(left - cut.x)) * 4,
                    grab->pixels + size_t(row) * width * 4, size_t(width) * 4);
    return Grab{{whole, &std::free}, whole, cut.width, cut.height};
}

Result<std::vector<CapturableWindow>> capturableWindows()
{
    const SessionsReleased released;
    redirect();
    const auto list = onScreenWindows();
    if (!list) return x11::session() ? failure(Fault::failed, "the windows could not be listed") : x11::noDisplay();
    std::vector<CapturableWindow> windows;
    for (const Window& window : *list) windows.push_back({window.id, window.frame});
    return windows;
}

// The visible window's pixels with the pointer drawn in, handed to `use` while the state lock
// keeps them; nothing when the window cannot be read.
template <typename Result>
static std::optional<Result> withWindowPixels(const CapturableWindow& window, int64_t width, int64_t height,
                                              const std::function<std::optional<Result>(const codecs::PixelView&)>& use)
{
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return std::nullopt;
    const SessionsReleased released;
    redirect();
    const x11::SessionRef session = x11::session();
    if (!session) return std::nullopt;
    xcb_connection_t* c = session->connection();
    xcb_screen_t* s = session->screen();
    const auto frame = frameOf(c, s->root, window.id);
    if (!frame || frame->width == 0 || frame->height == 0 || !thirtyTwoBitPixels(c, frame->depth)) return std::nullopt;
    // The visible window is cut out, never the whole top-level window scaled: window managers
    // draw invisible resize borders and title bars outside it, clients their shadows.
    const auto visible = x11::outerFrame(window.id);
    if (!visible || visible->width < 1 || visible->height < 1 || visible->width > 32767 || visible->height > 32767)
        return std::nullopt;
    const Cut cut{visible->x - frame->rootX, visible->y - frame->rootY, visible->width, visible->height};

    std::lock_guard guard(stateLock);
    auto grab = grabFrame(session, *frame, cut);
    if (!grab) return std::nullopt;
    // Title bars and borders that a compositing window manager draws only on screen.
    x11::fillUndrawnDecorations(c, frame->window, *visible, grab->pixels, grab->width, grab->height,
                                static_cast<size_t>(grab->width) * 4);
    // The pointer drawn whenever it lies inside the window.
    x11::drawPointer(*session, visible->x, visible->y, grab->pixels, grab->width, grab->height,
                     static_cast<size_t>(grab->width) * 4, true);
    return use({grab->pixels, grab->width, grab->height, static_cast<size_t>(grab->width) * 4});
}

std::optional<Image> captureWindowImage(const CapturableWindow& window, int64_t width, int64_t height)
{
    return withWindowPixels<Image>(window, width, height, [&](const codecs::PixelView& pixels) {
        return codecs::resample(pixels, static_cast<int>(width), static_cast<int>(height), codecs::Alpha::ignored);
    });
}

Result<JpegImage> captureWindowJpeg(const CapturableWindow& window, int64_t width, int64_t height, double quality)
{
    auto image = withWindowPixels<JpegImage>(window, width, height, [&](const codecs::PixelView& pixels) -> std::optional<JpegImage> {
        auto bytes = codecs::encodeScaledJpeg(pixels, static_cast<int>(width), static_cast<int>(height), quality);
        if (!bytes) return std::nullopt;
        return JpegImage{static_cast<int>(width), static_cast<int>(height), std::move(*bytes)};
    });
    if (!image) return x11::session() ? failure(Fault::failed, "the window could not be read") : x11::noDisplay();
    return std::move(*image);
}

std::optional<std::string> jpegData(const Image& image, double quality)
{
    return codecs::encodeJpeg(image, quality);
}

}  // namespace platform

namespace x11 {

void startImaging()
{
    // One capture allocates some tens of megabytes in large blocks; with these limits glibc
    // keeps them in the heap for the next capture instead of returning them to the system.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 96 << 20);
    platform::redirect();
}

}  // namespace x11
