// Screens on X11: the RandR monitors, primary first, each less the edges that docks reserve on
// it, given in the bottom-left-origin space the shared code converts from.
#include "platform/screens.h"

#include "platform/x11/clients.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {

// A rectangle in root coordinates by its edges.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace

static bool meet(const Box& a, const Box& b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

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
    xcb_get_property_cookie_t partial, whole;
    xcb_get_window_attributes_cookie_t attributes;
};

}  // namespace

static std::vector<StrutQuestion> askStruts(xcb_connection_t* c, const std::vector<xcb_window_t>& windows)
{
    std::vector<StrutQuestion> asked;
    asked.reserve(windows.size());
    for (xcb_window_t window : windows)
        asked.push_back({askProperty(c, window, "_NET_WM_STRUT_PARTIAL", 12), askProperty(c, window, "_NET_WM_STRUT", 4),
                         xcb_get_window_attributes(c, window)});
    return asked;
}

static void discardStruts(xcb_connection_t* c, const std::vector<StrutQuestion>& asked)
{
    for (const StrutQuestion& a : asked) {
        xcb_discard_reply(c, a.partial.sequence);
        xcb_discard_reply(c, a.whole.sequence);
        xcb_discard_reply(c, a.attributes.sequence);
    }
}

namespace {

// What panels reserve: the edges that windows declare with struts, and the work area that the
// window manager publishes for the current desktop.
struct Reserved {
    std::vector<std::pair<int, Box>> edges;
    std::optional<Box> workArea;
};

}  // namespace

// The edges the mapped dock windows reserve, each as the box it keeps clear of windows (struts
// count from the edges of the whole root window, not of a monitor), and the work area. Docks are
// clients, but window managers' own panels (taskbars, toolbars) are children of the root that no
// client list names: both are asked. The pointer is clamped to the screens on every move, so the
// questions go out in two rounds whatever the number of windows: the window manager's check
// window with its client list, the root's children and the work area, then the check window's
// own mark with every window's struts and state. Only without a window manager does it take more.
static Reserved reservedEdges()
{
    Reserved reserved;
    auto& edges = reserved.edges;
    xcb_connection_t* c = x11::connection();
    const xcb_screen_t* s = x11::screen();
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
    for (const StrutQuestion& a : asked) {
        auto strut = cardinalsOf(c, a.partial);
        const auto whole = cardinalsOf(c, a.whole);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, a.attributes, nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (strut.size() < 12) {
            if (whole.size() < 4) continue;
            strut = {whole[0], whole[1], whole[2], whole[3], 0, uint32_t(height - 1), 0, uint32_t(height - 1),
                     0, uint32_t(width - 1), 0, uint32_t(width - 1)};
        }
        if (!mapped) continue;
        // Left, right, top, bottom: thickness, then the span along that edge (inclusive).
        if (strut[0]) edges.push_back({0, {0, strut[4], strut[0], int64_t(strut[5]) + 1}});
        if (strut[1]) edges.push_back({1, {width - strut[1], strut[6], width, int64_t(strut[7]) + 1}});
        if (strut[2]) edges.push_back({2, {strut[8], 0, int64_t(strut[9]) + 1, strut[2]}});
        if (strut[3]) edges.push_back({3, {strut[10], height - strut[3], int64_t(strut[11]) + 1, height}});
    }
    return reserved;
}

// Root-coordinate boxes in the screens' space: x from the primary's left edge, y up from the
// primary's bottom edge.
static Rect toScreenSpace(const Box& box, const x11::Monitor& primary)
{
    const double x = double(box.left - primary.x);
    const double top = double(box.top - primary.y);
    const double height = double(box.bottom - box.top);
    return {x, double(primary.height) - top - height, double(box.right - box.left), height};
}

// With one monitor the work area is the usable part of it too: window managers whose panels
// declare no struts (toolbars and taskbars of their own) still leave them out of it. With several
// monitors it is one box for the whole screen, which may cut into a monitor that no panel
// touches, so only the struts count there.
static std::vector<Screen> screensOf(const std::vector<x11::Monitor>& monitors, const Reserved& reserved)
{
    const auto& edges = reserved.edges;
    std::vector<Screen> result;
    if (monitors.empty()) return result;
    for (const x11::Monitor& monitor : monitors) {
        const Box whole = boxOf(monitor);
        Box visible = whole;
        for (const auto& [side, box] : edges) {
            if (!meet(box, whole)) continue;
            if (side == 0) visible.left = std::max(visible.left, box.right);
            if (side == 1) visible.right = std::min(visible.right, box.left);
            if (side == 2) visible.top = std::max(visible.top, box.bottom);
            if (side == 3) visible.bottom = std::min(visible.bottom, box.top);
        }
        if (monitors.size() == 1 && reserved.workArea && meet(*reserved.workArea, visible)) {
            visible.left = std::max(visible.left, reserved.workArea->left);
            visible.top = std::max(visible.top, reserved.workArea->top);
            visible.right = std::min(visible.right, reserved.workArea->right);
            visible.bottom = std::min(visible.bottom, reserved.workArea->bottom);
        }
        visible.right = std::max(visible.right, visible.left);
        visible.bottom = std::max(visible.bottom, visible.top);
        result.push_back({toScreenSpace(whole, monitors.front()), toScreenSpace(visible, monitors.front())});
    }
    return result;
}

// The monitors are asked for before the edges and read after them, sharing their first round trip.
std::vector<Screen> screens()
{
    const x11::MonitorsQuestion question = x11::askMonitors();
    const auto edges = reservedEdges();
    return screensOf(x11::monitorsAnswer(question), edges);
}

std::optional<Screen> mainScreen()
{
    const xcb_screen_t* s = x11::screen();
    const x11::MonitorsQuestion question = x11::askMonitors();
    const auto edges = reservedEdges();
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
