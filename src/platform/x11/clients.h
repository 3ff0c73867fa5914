// Client windows as the accessibility and window-list services of the X11 back end see them:
// which windows belong to whom, and the outer frame each one occupies.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace x11 {

// Whether an EWMH window manager runs: the root names a check window that names itself.
bool windowManagerRunning();

// The client windows, front-most first: the managed clients in stacking order, minimised ones
// included; without a window manager, the root's children that a client could manage.
std::vector<xcb_window_t> clientWindows();

// The process owning each window: X-Resource first, then _NET_WM_PID; nothing when unknown.
std::vector<std::optional<uint32_t>> windowPids(const std::vector<xcb_window_t>& windows);

// The local process id an X-Resource client-id reply names; nothing when it names none.
std::optional<uint32_t> localClientPid(const xcb_res_query_client_ids_reply_t* reply);

// What the window manager (or the border) adds around a client window, in pixels.
struct Decoration {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// A window's outer frame in root coordinates (y down) and the decoration around its client area.
struct OuterFrame {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    Decoration decoration;
};

// The decoration of a client: the window manager's frame extents, or its own border when no
// window manager frames it.
Decoration decoration(const std::vector<uint32_t>& frameExtents, uint16_t borderWidth);

// The outer frame of a client window now; nothing when the window is gone.
std::optional<OuterFrame> outerFrame(xcb_window_t window);

// The client's size hints turned into the size the window manager will give a requested client
// size (minimum, maximum, base and increments), as EWMH window managers constrain it.
void constrainClientSize(xcb_window_t window, int32_t& width, int32_t& height);

}  // namespace x11
