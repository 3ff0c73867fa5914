// The window list from the window manager's EWMH properties: client windows front-most first.
// Docks, panels, desktops and other windows that are not an application's ordinary windows are
// left out, and so are windows their client made (nearly) fully transparent.
#include "platform/windows.h"

#include "platform/x11/clients.h"
#include "platform/x11/monitors.h"
#include "platform/x11/session.h"
#include "platform/x11/text.h"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

// Requests for one window, sent together so a listing costs a few round trips in all.
struct Pending {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t name, legacyName, windowClass, pid, type, state, desktop, extents, margins, opacity;
    xcb_res_query_client_ids_cookie_t clientIds;
    bool askedClientIds;
};

struct Atoms {
    xcb_atom_t utf8, netName, netPid, type, state, hidden, desktop, extents, margins, opacity;
};

}  // namespace

static xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, uint32_t length = 64)
{
    return xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

// The reply's value; nothing when the property is unset or the window has gone.
static std::optional<x11::Property> take(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<x11::Property> result;
    if (reply->type != XCB_ATOM_NONE) {
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
        result = x11::Property{reply->type, reply->format, std::string(data, data + xcb_get_property_value_length(reply))};
    }
    std::free(reply);
    return result;
}

static std::vector<uint32_t> cardinals(const std::optional<x11::Property>& p)
{
    std::vector<uint32_t> values;
    if (!p || p->format != 32) return values;
    values.resize(p->bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), p->bytes.data(), values.size() * 4);
    return values;
}

// Latin-1 text (WM_NAME as STRING) as UTF-8.
static std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Whether a client is minimised: the window manager marks it hidden, or (without one that
// does) the client is unmapped in the iconic WM_STATE.
static bool iconified(xcb_connection_t* c, xcb_window_t window, const xcb_get_window_attributes_reply_t* attributes,
                      bool hidden)
{
    if (!attributes || attributes->override_redirect) return false;
    if (hidden) return true;
    if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) return false;
    const xcb_atom_t wmState = x11::atom("WM_STATE");
    const auto state = cardinals(take(c, ask(c, window, wmState, 2)));
    return !state.empty() && state.front() == XCB_ICCCM_WM_STATE_ICONIC;
}

// WM_NAME in its encoding: UTF-8, COMPOUND_TEXT (what Xlib clients write for text beyond
// Latin-1), or Latin-1 (STRING, and anything else).
static std::string legacyText(const x11::Property& name, xcb_atom_t utf8)
{
    if (name.type == utf8) return name.bytes;
    if (name.type == x11::atom("COMPOUND_TEXT")) {
        if (auto text = x11::compoundTextToUtf8(name.bytes)) return *text;
    }
    return latin1ToUtf8(name.bytes);
}

static std::string processName(uint32_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The least opacity (of _NET_WM_WINDOW_OPACITY's full 32 bits) at which a window counts as seen.
static constexpr double leastVisibleOpacity = 0.05;

// The shown client windows, or with `minimized` the minimised ones instead.
static Result<std::vector<Window>> windowInfo(bool minimized)
{
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* s = x11::screen();
    if (!c || !s) return failure(Fault::noDesktop, "no X display");
    const Atoms a{x11::atom("UTF8_STRING"), x11::atom("_NET_WM_NAME"), x11::atom("_NET_WM_PID"),
                  x11::atom("_NET_WM_WINDOW_TYPE"), x11::atom("_NET_WM_STATE"), x11::atom("_NET_WM_STATE_HIDDEN"),
                  x11::atom("_NET_WM_DESKTOP"), x11::atom("_NET_FRAME_EXTENTS"), x11::atom("_GTK_FRAME_EXTENTS"),
                  x11::atom("_NET_WM_WINDOW_OPACITY")};
    const xcb_window_t root = s->root;
    const auto currentDesktop = x11::readCardinals(root, "_NET_CURRENT_DESKTOP");
    const platform::Point origin = x11::primaryOrigin();
    const bool resource = x11::hasExtension("X-Resource");
    // A window manager that has gone leaves its frame extents, states and desktops on windows
    // it no longer manages: the server alone shows every mapped window, unframed.
    const bool managed = x11::windowManagerRunning();

    std::vector<Pending> pending;
    for (xcb_window_t w : x11::clientWindows()) {
        Pending p{};
        p.window = w;
        p.attributes = xcb_get_window_attributes(c, w);
        p.geometry = xcb_get_geometry(c, w);
        p.origin = xcb_translate_coordinates(c, w, root, 0, 0);
        p.name = ask(c, w, a.netName, 1 << 16);
        p.legacyName = ask(c, w, XCB_ATOM_WM_NAME, 1 << 16);
        p.windowClass = ask(c, w, XCB_ATOM_WM_CLASS, 1 << 12);
        p.pid = ask(c, w, a.netPid);
        p.type = ask(c, w, a.type);
        p.state = ask(c, w, a.state);
        p.desktop = ask(c, w, a.desktop);
        p.extents = ask(c, w, a.extents);
        p.margins = ask(c, w, a.margins);
        p.opacity = ask(c, w, a.opacity);
        p.askedClientIds = resource;
        if (resource) {
            xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            p.clientIds = xcb_res_query_client_ids(c, 1, &wanted);
        }
        pending.push_back(p);
    }

    const auto focused = focusedWindow();
    std::vector<Window> list;
    for (Pending& p : pending) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, p.attributes, nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, p.geometry, nullptr);
        xcb_translate_coordinates_reply_t* translated = xcb_translate_coordinates_reply(c, p.origin, nullptr);
        const auto name = take(c, p.name), legacyName = take(c, p.legacyName), windowClass = take(c, p.windowClass);
        const auto pidValues = cardinals(take(c, p.pid)), types = cardinals(take(c, p.type));
        const auto states = cardinals(take(c, p.state)), desktop = cardinals(take(c, p.desktop));
        auto extents = cardinals(take(c, p.extents));
        if (!managed) extents.clear();
        const auto margins = cardinals(take(c, p.margins));
        const auto opacity = cardinals(take(c, p.opacity));
        std::optional<uint32_t> pid;
        if (p.askedClientIds) {
            if (auto* ids = xcb_res_query_client_ids_reply(c, p.clientIds, nullptr)) {
                pid = x11::localClientPid(ids);
                std::free(ids);
            }
        }
        if (!pid && !pidValues.empty()) pid = pidValues.front();

        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                              !attributes->override_redirect;
        const bool hidden = managed && std::find(states.begin(), states.end(), a.hidden) != states.end();
        const bool elsewhere = managed && !desktop.empty() && !currentDesktop.empty() && desktop.front() != 0xFFFFFFFFu &&
                               desktop.front() != currentDesktop.front();
        const bool wanted = minimized ? iconified(c, p.window, attributes, hidden) : viewable && !hidden;
        const bool ordinary = x11::ordinaryWindowType(types);
        const bool seen = opacity.empty() || opacity.front() / 4294967295.0 >= leastVisibleOpacity;
        if (wanted && !elsewhere && ordinary && seen && pid && *pid <= uint32_t(INT32_MAX) && geometry && translated) {
            Window window;
            window.id = p.window;
            window.pid = int32_t(*pid);
            // The same outer frame that the window manager engine reads and writes: frame extents
            // and border around the client area, whose corner the translation gives, less the
            // client's invisible shadow margins.
            const x11::Decoration d = x11::decoration(extents, margins, geometry->border_width);
            window.frame = {translated->dst_x - d.left - origin.x, translated->dst_y - d.top - origin.y,
                            double(geometry->width + d.left + d.right), double(geometry->height + d.top + d.bottom)};
            if (windowClass) {
                // WM_CLASS holds the instance and then the class, each ending in a NUL.
                const std::string& bytes = windowClass->bytes;
                const size_t split = bytes.find('\0');
                if (split != std::string::npos)
                    window.app = bytes.substr(split + 1, bytes.find('\0', split + 1) - split - 1);
            }
            if (window.app.empty()) window.app = processName(*pid);
            if (name && name->type == a.utf8) window.title = name->bytes;
            else if (legacyName) window.title = legacyText(*legacyName, a.utf8);
            window.focused = focused == p.window;
            window.minimised = minimized;
            list.push_back(std::move(window));
        }
        std::free(attributes);
        std::free(geometry);
        std::free(translated);
    }
    return list;
}

Result<std::vector<Window>> onScreenWindows()
{
    return windowInfo(false);
}

Result<std::vector<Window>> minimisedWindows()
{
    return windowInfo(true);
}

}  // namespace platform
