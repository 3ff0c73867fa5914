// What the capture of a window and of the screen share: shared-memory segments for reading
// images from the X server (MIT-SHM), kept from one image to the next so that an image does not
// pay for fresh pages every time, and the pointer drawn into an image.
#pragma once

#include "platform/x11/session.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace x11 {

struct SharedSegment {
    std::weak_ptr<Session> session;  // the connection it is attached on
    xcb_shm_seg_t id = 0;
    uint8_t* memory = nullptr;
    size_t size = 0;
    bool unusable = false;  // the server cannot share memory with us (a remote display)
};

// The memory of `segment`, at least `bytes` long and attached on the session's connection: kept
// when large enough, replaced by a larger one otherwise, attached afresh on another session.
// Null when shared memory cannot be used. The caller serialises uses of one segment.
uint8_t* sharedMemory(SharedSegment& segment, const SessionRef& session, size_t bytes);

}  // namespace x11

namespace x11 {

// Draws the pointer (XFIXES, premultiplied ARGB at its hotspot) over 32-bit B, G, R, X pixels
// whose top-left corner is (originX, originY) in root coordinates. `hotspotInside`: only when
// the pointer's hotspot lies on the pixels; otherwise whenever any of its image does. Safe on
// any thread.
void drawPointer(Session& session, int32_t originX, int32_t originY, uint8_t* pixels, int width,
                 int height, size_t stride, bool hotspotInside);

}  // namespace x11
