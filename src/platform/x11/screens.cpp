// Screens on X11: the RandR monitors, primary first, each less the edges that docks reserve on
// it, in global points from the primary monitor's top-left corner.
#include "platform/screens.h"

#include "platform/x11/clients.h"
#include "platform/x11/monitors.h"
#include "platform/x11/panels.h"
#include "platform/x11/session.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform {

using x11::Box;

static Box boxOf(const x11::Monitor& m)
{
    return {m.x, m.y, int64_t(m.x) + m.width, int64_t(m.y) + m.height};
}

// The 32-bit values of a property reply; empty when it is unset or the window is gone.
static std::vector<uint32_t> cardinalsOf(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    std::vector<uint32_t> values;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    return values;
}

static xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, const char* name, uint32_t longs)
{
    return xcb_get_property(c, 0, window, x11::atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
}

namespace {

// What is asked of one window for the edges it reserves.
struct StrutQuestion {
    xcb_window_t window;
    xcb_get_property_cookie_t partial, whole, type;
    xcb_get_window_attributes_cookie_t attributes;
};

}  // namespace

static std::vector<StrutQuestion> askStruts(xcb_connection_t* c, const std::vector<xcb_window_t>& windows)
{
    std::vector<StrutQuestion> asked;
    asked.reserve(windows.size());
    for (xcb_window_t window : windows)
        asked.push_back({window, askProperty(c, window, "_NET_WM_STRUT_PARTIAL", 12),
                         askProperty(c, window, "_NET_WM_STRUT", 4), askProperty(c, window, "_NET_WM_WINDOW_TYPE", 32),
                         xcb_get_window_attributes(c, window)});
    return asked;
}

static void discardStruts(xcb_connection_t* c, const std::vector<StrutQuestion>& asked)
{
    for (const StrutQuestion& a : asked) {
        xcb_discard_reply(c, a.partial.sequence);
        xcb_discard_reply(c, a.whole.sequence);
        xcb_discard_reply(c, a.type.sequence);
        xcb_discard_reply(c, a.attributes.sequence);
    }
}

namespace {

// What panels reserve: the struts windows declare, the boxes of dock windows that declare none,
// and the work area that the window manager publishes for the current desktop.
struct Reserved {
    std::vector<x11::Reservation> struts;
    std::vector<Box> docks;
    std::optional<Box> workArea;
};

}  // namespace

// The boxes, in root coordinates and with their borders, of the windows; the gone ones are left
// out. All are asked at once.
static std::vector<Box> windowBoxes(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_window_t>& windows)
{
    std::vector<std::pair<xcb_get_geometry_cookie_t, xcb_translate_coordinates_cookie_t>> asked;
    for (xcb_window_t window : windows)
        asked.emplace_back(xcb_get_geometry(c, window), xcb_translate_coordinates(c, window, root, 0, 0));
    std::vector<Box> boxes;
    for (const auto& [geometryCookie, originCookie] : asked) {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c, originCookie, nullptr);
        if (geometry && origin) {
            // Translation gives the corner inside the border.
            const int64_t border = geometry->border_width;
            boxes.push_back({origin->dst_x - border, origin->dst_y - border,
                             int64_t(origin->dst_x) + geometry->width + border,
                             int64_t(origin->dst_y) + geometry->height + border});
        }
        std::free(geometry);
        std::free(origin);
    }
    return boxes;
}

// What the mapped windows reserve: struts count from the edges of the whole root window, not of
// a monitor; a dock window without a strut (jwm's tray) is taken where it lies. Docks are
// clients, but window managers' own panels (taskbars, toolbars) are children of the root that no
// client list names: both are asked. The pointer is clamped to the screens on every move, so the
// questions go out in two rounds whatever the number of windows: the window manager's check
// window with its client list, the root's children and the work area, then the check window's
// own mark with every window's struts, type and state. Only without a window manager, or with a
// dock that declares no strut, does it take more.
static Reserved reservedSpace(const xcb_screen_t* s)
{
    Reserved reserved;
    xcb_connection_t* c = x11::connection();
    if (!c || !s) return reserved;
    const int64_t width = s->width_in_pixels, height = s->height_in_pixels;

    const auto checkCookie = askProperty(c, s->root, "_NET_SUPPORTING_WM_CHECK", 1);
    const auto stackingCookie = askProperty(c, s->root, "_NET_CLIENT_LIST_STACKING", 1u << 24);
    const auto workAreaCookie = askProperty(c, s->root, "_NET_WORKAREA", 1u << 16);
    const auto desktopCookie = askProperty(c, s->root, "_NET_CURRENT_DESKTOP", 1);
    const auto treeCookie = xcb_query_tree(c, s->root);
    const std::vector<uint32_t> check = cardinalsOf(c, checkCookie);
    std::vector<xcb_window_t> windows = cardinalsOf(c, stackingCookie);
    const std::vector<uint32_t> workArea = cardinalsOf(c, workAreaCookie);
    const std::vector<uint32_t> desktop = cardinalsOf(c, desktopCookie);
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, treeCookie, nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    const bool announced = !check.empty() && check.front() != XCB_WINDOW_NONE;
    std::optional<xcb_get_property_cookie_t> markCookie;
    if (announced) markCookie = askProperty(c, check.front(), "_NET_SUPPORTING_WM_CHECK", 1);
    std::vector<StrutQuestion> asked = askStruts(c, announced ? windows : std::vector<xcb_window_t>{});
    // A window manager that died leaves the root's property behind but not its check window;
    // then the clients are the root's children, as clientWindows finds them.
    const bool managed = markCookie && cardinalsOf(c, *markCookie) == std::vector<uint32_t>{check.front()};
    if (!managed) {
        discardStruts(c, asked);
        asked = askStruts(c, x11::clientWindows());
    }
    const size_t at = desktop.empty() ? 0 : size_t(desktop.front()) * 4;
    if (managed && workArea.size() >= at + 4 && workArea[at + 2] > 0 && workArea[at + 3] > 0)
        reserved.workArea = Box{workArea[at], workArea[at + 1], int64_t(workArea[at]) + workArea[at + 2],
                                int64_t(workArea[at + 1]) + workArea[at + 3]};
    const xcb_atom_t dockType = x11::atom("_NET_WM_WINDOW_TYPE_DOCK");
    std::vector<xcb_window_t> docks;
    for (const StrutQuestion& a : asked) {
        const auto partial = cardinalsOf(c, a.partial);
        const auto whole = cardinalsOf(c, a.whole);
        const auto types = cardinalsOf(c, a.type);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, a.attributes, nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!mapped) continue;
        if (partial.size() >= 12) {
            const auto bands = x11::strutBands({partial.begin(), partial.begin() + 12}, width, height);
            reserved.struts.insert(reserved.struts.end(), bands.begin(), bands.end());
        } else if (whole.size() >= 4) {
            const auto bands = x11::strutBands({whole.begin(), whole.begin() + 4}, width, height);
            reserved.struts.insert(reserved.struts.end(), bands.begin(), bands.end());
        } else if (dockType != XCB_ATOM_NONE && std::find(types.begin(), types.end(), dockType) != types.end()) {
            docks.push_back(a.window);
        }
    }
    if (!docks.empty()) reserved.docks = windowBoxes(c, s->root, docks);
    return reserved;
}

// Root-coordinate boxes in global points: from the primary's top-left corner, y down.
static Rect toScreenSpace(const Box& box, const x11::Monitor& primary)
{
    return {double(box.left - primary.x), double(box.top - primary.y), double(box.right - box.left),
            double(box.bottom - box.top)};
}

static std::vector<Screen> screensOf(const std::vector<x11::Monitor>& monitors, const Reserved& reserved)
{
    std::vector<Screen> result;
    if (monitors.empty()) return result;
    std::vector<Box> boxes;
    for (const x11::Monitor& monitor : monitors) boxes.push_back(boxOf(monitor));
    std::vector<x11::Reservation> bands = reserved.struts;
    for (const Box& dock : reserved.docks) {
        const auto more = x11::dockBands(dock, boxes);
        bands.insert(bands.end(), more.begin(), more.end());
    }
    const std::vector<Box> usable = x11::usableAreas(boxes, bands, reserved.workArea);
    for (size_t i = 0; i < boxes.size(); ++i)
        result.push_back({toScreenSpace(boxes[i], monitors.front()), toScreenSpace(usable[i], monitors.front())});
    return result;
}

// The monitors are asked for before the edges and read after them, sharing their first round trip.
std::vector<Screen> screens()
{
    const x11::MonitorsQuestion question = x11::askMonitors();
    const auto edges = reservedSpace(x11::screen());
    return screensOf(x11::monitorsAnswer(question), edges);
}

std::optional<Screen> mainScreen()
{
    const xcb_screen_t* s = x11::screen();
    const x11::MonitorsQuestion question = x11::askMonitors();
    const auto edges = reservedSpace(x11::screen());
    const auto monitors = x11::monitorsAnswer(question);
    if (!s || monitors.empty()) return std::nullopt;
    const auto all = screensOf(monitors, edges);
    const auto active = x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW");
    const auto frame = active.empty() || active.front() == XCB_WINDOW_NONE ? std::nullopt
                                                                           : x11::outerFrame(active.front());
    if (!frame) return all.front();
    const Box window{frame->x, frame->y, int64_t(frame->x) + frame->width, int64_t(frame->y) + frame->height};
    size_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Box m = boxOf(monitors[i]);
        const int64_t w = std::min(m.right, window.right) - std::max(m.left, window.left);
        const int64_t h = std::min(m.bottom, window.bottom) - std::max(m.top, window.top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = i;
        }
    }
    return all[best];
}

}  // namespace platform
