// Client windows as the accessibility and window-list services of the X11 back end see them:
// which windows belong to whom, and the outer frame each one occupies.
#pragma once

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace x11 {

// Whether an EWMH window manager runs: the root names a check window that names itself.
bool windowManagerRunning();

// The client windows, front-most first, minimised ones included: the managed clients in the X
// server's stacking order of their top-level windows (window managers keep their own stacking
// list late, or not at all); without a window manager, the root's children that a client could
// manage.
std::vector<xcb_window_t> clientWindows();

// Orders windows front-most first by the server's stacking of the root's children that hold
// them (top-level is the index into the root's children, bottom first; -1 when not found).
// Windows sharing a top-level window, or with none, keep their order among themselves.
std::vector<xcb_window_t> frontMostFirst(const std::vector<xcb_window_t>& windows, const std::vector<int>& topLevel);

// The process owning each window: X-Resource first, then _NET_WM_PID; nothing when unknown.
std::vector<std::optional<uint32_t>> windowPids(const std::vector<xcb_window_t>& windows);

// The local process id an X-Resource client-id reply names; nothing when it names none.
std::optional<uint32_t> localClientPid(const xcb_res_query_client_ids_reply_t* reply);

// Whether a window's _NET_WM_WINDOW_TYPE list makes it one a user works with. The list is in
// order of preference: the first type the agent knows decides (vendor types before it are passed
// over), and normal, dialog and utility windows are such windows, as are windows of no known type.
bool ordinaryWindowType(const std::vector<uint32_t>& types);

// What the window manager (or the border) adds around a client window, in pixels; negative where
// the client's own invisible margins (client-side shadows) lie inside the client area.
struct Decoration {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// A window's outer frame (the visible window) in root coordinates (y down) and the decoration
// around its client area.
struct OuterFrame {
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    Decoration decoration;
    // The client's invisible margins (_GTK_FRAME_EXTENTS), counted in the decoration already.
    Decoration margins{};
};

// The decoration of a client: the window manager's frame extents and the client's border,
// less the invisible margins a client that draws its own frame declares (_GTK_FRAME_EXTENTS):
// what is left is the window a person sees. Each list is left, right, top, bottom; an empty or
// short one counts as none.
Decoration decoration(const std::vector<uint32_t>& frameExtents, const std::vector<uint32_t>& clientMargins,
                      uint16_t borderWidth);

// The outer frame of a client window now; nothing when the window is gone.
std::optional<OuterFrame> outerFrame(xcb_window_t window);

// The smallest client size the window's size hints allow (its minimum, else its base size, as
// ICCCM has it); nothing when they name neither or cannot be read.
std::optional<std::pair<int32_t, int32_t>> minimumClientSize(xcb_window_t window);

// The client's size hints turned into the size the window manager will give a requested client
// size (minimum, maximum, base and increments), as EWMH window managers constrain it.
void constrainClientSize(xcb_window_t window, int32_t& width, int32_t& height);

}  // namespace x11
