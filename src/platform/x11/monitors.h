// RandR monitors and the property reads the X11 services share.
#pragma once

#include "platform/geometry.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11 {

struct Monitor {
    // Root coordinates, y down.
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
};

// The active monitors, primary first (the first listed when none is primary); one monitor
// covering the root window when RandR lists none; empty without a connection.
std::vector<Monitor> monitors();

// monitors() in two halves, so that other requests can share its round trip: the question, sent
// at once, and its answer, awaited only when it is read.
struct MonitorsQuestion {
    xcb_connection_t* connection = nullptr;  // null: no connection, the answer is empty
    std::optional<xcb_randr_get_monitors_cookie_t> cookie;  // nothing without RandR
};
MonitorsQuestion askMonitors();
std::vector<Monitor> monitorsAnswer(const MonitorsQuestion& question);

// The primary monitor's top-left corner in root coordinates: global display coordinates are
// root coordinates minus this.
platform::Point primaryOrigin();

// A window property's raw value, nothing when it is unset or the window is gone.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    std::string bytes;
};
std::optional<Property> readProperty(xcb_window_t window, xcb_atom_t property);

// A property of 32-bit items (CARDINAL, WINDOW, ATOM) as its list of values.
std::vector<uint32_t> readCardinals(xcb_window_t window, const char* property);

}  // namespace x11
