// Which client window has the keyboard focus.
#include "platform/windows.h"

#include "platform/x11/clients.h"
#include "platform/x11/monitors.h"
#include "platform/x11/session.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

std::optional<uint32_t> focusedWindow()
{
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* s = x11::screen();
    if (!c || !s) return std::nullopt;
    if (x11::windowManagerRunning()) {
        const auto active = x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW");
        if (active.empty() || active.front() == XCB_WINDOW_NONE) return std::nullopt;
        return active.front();
    }
    // Without a window manager, the client that holds the server's input focus, if any does.
    auto focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!focus) return std::nullopt;
    const xcb_window_t window = focus->focus;
    std::free(focus);
    const auto clients = x11::clientWindows();
    if (std::find(clients.begin(), clients.end(), window) == clients.end()) return std::nullopt;
    return window;
}

}  // namespace platform
