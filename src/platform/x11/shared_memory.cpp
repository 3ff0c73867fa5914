/*
 * Provides a reusable block of memory that the X server can write images into, and blends the
 * cursor image over finished pixels. The segment's state lives with the caller and is tied to one
 * session, so a call first checks the session, then the size, and only then creates anything. The
 * drawing half is independent of the segment: it takes plain pixels and fetches the cursor anew
 * each time.
 */
#include "platform/x11/shared_memory.h"

#include "platform/x11/session.h"

#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace x11 {

// Whether this session announced its XFIXES version: the server answers XFIXES requests only
// from clients that did.
namespace {
struct FixesVersion {
    std::once_flag announced;
};
}  // namespace

uint8_t* sharedMemory(SharedSegment& segment, const SessionRef& session, size_t bytes)
{
    xcb_connection_t* c = session->connection();
    // An expired weak pointer locks to null, so a fresh segment and one whose session was freed
    // both take this branch.
    if (segment.session.lock() != session) {
        // Attached on a connection that has gone: only our side is left to let go of.
        if (segment.memory) shmdt(segment.memory);
        segment = {};
        segment.session = session;
        segment.unusable = !session->hasExtension("MIT-SHM");
    }
    if (segment.unusable) return nullptr;
    if (segment.memory && segment.size >= bytes) return segment.memory;
    if (segment.memory) {
        // Growing discards the old contents, and pointers returned earlier stop being valid.
        xcb_shm_detach(c, segment.id);
        shmdt(segment.memory);
        segment.memory = nullptr;
        segment.size = 0;
    }

    // A failure here or in shmat leaves `unusable` unset, so the next call tries again.
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    // The checked request waits for the server's answer, so the server has attached before the id
    // is marked for removal.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(id), 0));
    // Marked for removal at once: the segment goes away with its last user, even if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(memory);
        // A refusal is remembered for this session; later calls return null without asking again.
        segment.unusable = true;
        return nullptr;
    }
    segment.id = seg;
    segment.memory = static_cast<uint8_t*>(memory);
    segment.size = bytes;
    return segment.memory;
}

void drawPointer(Session& session, int32_t originX, int32_t originY, uint8_t* pixels, int width,
                 int height, size_t stride, bool hotspotInside)
{
    xcb_connection_t* c = session.connection();
    if (!session.hasExtension("XFIXES")) return;
    std::call_once(session.state<FixesVersion>().announced, [c] {
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 6, 0), nullptr));
    });
    std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, decltype(&std::free)> cursor{
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr), &std::free};
    if (!cursor) return;
    const int pointerX = cursor->x - originX, pointerY = cursor->y - originY;
    if (hotspotInside && (pointerX < 0 || pointerY < 0 || pointerX >= width || pointerY >= height)) return;
    const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    const int left = pointerX - cursor->xhot, top = pointerY - cursor->yhot;
    // Clips to the image: with top = -3, drawing starts at cursor row 3, which lands on image row
    // 0.
    for (int y = std::max(0, -top); y < cursor->height && top + y < height; ++y) {
        for (int x = std::max(0, -left); x < cursor->width && left + x < width; ++x) {
            const uint32_t source = argb[y * cursor->width + x];
            const uint32_t alpha = source >> 24;
            if (alpha == 0) continue;
            uint8_t* target = pixels + static_cast<size_t>(top + y) * stride + static_cast<size_t>(left + x) * 4;
            // Premultiplied source over the image.
            for (int k = 0; k < 3; ++k) {
                const uint32_t value = (source >> (8 * k)) & 255;
                // Adding 127 rounds to nearest: value 64, alpha 128 over 200 gives 64 + 25527 /
                // 255 = 164.
                target[k] = static_cast<uint8_t>(std::min<uint32_t>(255, value + (target[k] * (255 - alpha) + 127) / 255));
            }
        }
    }
}

}  // namespace x11
