#include "platform/x11/clients.h"

#include "platform/x11/monitors.h"
#include "platform/x11/session.h"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>

namespace x11 {

// The first 32-bit value of a WINDOW property read from a reply; nothing when unset.
static std::optional<uint32_t> firstWindow(xcb_window_t window, const char* name)
{
    const auto values = readCardinals(window, name);
    if (values.empty()) return std::nullopt;
    return values.front();
}

bool windowManagerRunning()
{
    const xcb_screen_t* s = screen();
    if (!s) return false;
    const auto check = firstWindow(s->root, "_NET_SUPPORTING_WM_CHECK");
    // A window manager that died leaves the root's property behind but not its check window.
    return check && *check != XCB_WINDOW_NONE && firstWindow(*check, "_NET_SUPPORTING_WM_CHECK") == check;
}

std::vector<xcb_window_t> frontMostFirst(const std::vector<xcb_window_t>& windows, const std::vector<int>& topLevel)
{
    std::vector<size_t> order(windows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return topLevel[a] > topLevel[b]; });
    std::vector<xcb_window_t> sorted;
    sorted.reserve(windows.size());
    for (size_t i : order) sorted.push_back(windows[i]);
    return sorted;
}

// The managed clients sorted by the stacking of the root's children that hold them: each
// client's ancestors are asked for level by level, all clients at once.
static std::vector<xcb_window_t> byServerStacking(xcb_connection_t* c, xcb_window_t root,
                                                  const std::vector<xcb_window_t>& clients)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return clients;
    std::map<xcb_window_t, int> position;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0, n = xcb_query_tree_children_length(tree); i < n; ++i) position[children[i]] = i;
    std::free(tree);
    std::vector<int> topLevel(clients.size(), -1);
    std::vector<xcb_window_t> at = clients;
    std::vector<size_t> open;
    for (size_t i = 0; i < clients.size(); ++i) open.push_back(i);
    // Frames nest a few levels deep at most; the bound only guards against a broken tree.
    for (int level = 0; level < 8 && !open.empty(); ++level) {
        std::vector<size_t> next;
        for (size_t i : open) {
            const auto found = position.find(at[i]);
            if (found != position.end()) topLevel[i] = found->second;
            else next.push_back(i);
        }
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (size_t i : next) cookies.push_back(xcb_query_tree(c, at[i]));
        open.clear();
        for (size_t k = 0; k < next.size(); ++k) {
            xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, cookies[k], nullptr);
            if (reply && reply->parent != XCB_WINDOW_NONE) {
                at[next[k]] = reply->parent;
                open.push_back(next[k]);
            }
            std::free(reply);
        }
    }
    return frontMostFirst(clients, topLevel);
}

std::vector<xcb_window_t> clientWindows()
{
    std::vector<xcb_window_t> windows;
    xcb_connection_t* c = connection();
    const xcb_screen_t* s = screen();
    if (!c || !s) return windows;
    // Asked for before the window manager is checked, so that the answers share round trips.
    const xcb_get_property_cookie_t stackingCookie =
        xcb_get_property(c, 0, s->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24);
    const xcb_get_property_cookie_t listCookie =
        xcb_get_property(c, 0, s->root, atom("_NET_CLIENT_LIST"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24);
    if (windowManagerRunning()) {
        // The stacking list when there is one (its order breaks ties between windows in one
        // frame), else the plain client list.
        for (const auto cookie : {stackingCookie, listCookie}) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
            if (reply && reply->format == 32 && windows.empty()) {
                const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
                windows.assign(std::make_reverse_iterator(ids + xcb_get_property_value_length(reply) / 4),
                               std::make_reverse_iterator(ids));
            }
            std::free(reply);
        }
        return byServerStacking(c, s->root, windows);
    }
    xcb_discard_reply(c, stackingCookie.sequence);
    xcb_discard_reply(c, listCookie.sequence);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, s->root), nullptr);
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = count - 1; i >= 0; --i) cookies.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = count - 1, k = 0; i >= 0; --i, ++k) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, cookies[size_t(k)], nullptr);
        if (a && !a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) windows.push_back(children[i]);
        std::free(a);
    }
    std::free(tree);
    return windows;
}

std::optional<uint32_t> localClientPid(const xcb_res_query_client_ids_reply_t* reply)
{
    std::optional<uint32_t> pid;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        const auto& [asked, length] = *it.data;
        if ((asked.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(it.data) >= 1)
            pid = *xcb_res_client_id_value_value(it.data);
    }
    return pid;
}

std::vector<std::optional<uint32_t>> windowPids(const std::vector<xcb_window_t>& windows)
{
    std::vector<std::optional<uint32_t>> pids(windows.size());
    xcb_connection_t* c = connection();
    if (!c) return pids;
    const bool resource = hasExtension("X-Resource");
    const xcb_atom_t netPid = atom("_NET_WM_PID");
    std::vector<xcb_res_query_client_ids_cookie_t> ids;
    std::vector<xcb_get_property_cookie_t> props;
    for (xcb_window_t w : windows) {
        if (resource) {
            xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            ids.push_back(xcb_res_query_client_ids(c, 1, &wanted));
        }
        props.push_back(xcb_get_property(c, 0, w, netPid, XCB_ATOM_CARDINAL, 0, 1));
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        if (resource) {
            if (auto* reply = xcb_res_query_client_ids_reply(c, ids[i], nullptr)) {
                pids[i] = localClientPid(reply);
                std::free(reply);
            }
        }
        if (auto* reply = xcb_get_property_reply(c, props[i], nullptr)) {
            if (!pids[i] && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
                pids[i] = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
            std::free(reply);
        }
    }
    return pids;
}

bool ordinaryWindowType(const std::vector<uint32_t>& types)
{
    static constexpr const char* ordinary[] = {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                                               "_NET_WM_WINDOW_TYPE_UTILITY"};
    static constexpr const char* others[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",          "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_SPLASH",        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_TOOLTIP",       "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_DND"};
    for (uint32_t type : types) {
        for (const char* name : ordinary)
            if (type == atom(name)) return true;
        for (const char* name : others)
            if (type == atom(name)) return false;
    }
    return true;
}

Decoration decoration(const std::vector<uint32_t>& frameExtents, const std::vector<uint32_t>& clientMargins,
                      uint16_t borderWidth)
{
    Decoration d{borderWidth, borderWidth, borderWidth, borderWidth};
    // Values past 16 bits are no real margins: a window is at most 32767 pixels wide.
    const auto add = [&d](const std::vector<uint32_t>& values, int32_t sign) {
        if (values.size() < 4) return;
        d.left += sign * int32_t(std::min<uint32_t>(values[0], 32767));
        d.right += sign * int32_t(std::min<uint32_t>(values[1], 32767));
        d.top += sign * int32_t(std::min<uint32_t>(values[2], 32767));
        d.bottom += sign * int32_t(std::min<uint32_t>(values[3], 32767));
    };
    add(frameExtents, 1);
    add(clientMargins, -1);
    return d;
}

std::optional<OuterFrame> outerFrame(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    const xcb_screen_t* s = screen();
    if (!c || !s) return std::nullopt;
    const auto geometryCookie = xcb_get_geometry(c, window);
    const auto originCookie = xcb_translate_coordinates(c, window, s->root, 0, 0);
    const auto extentsCookie =
        xcb_get_property(c, 0, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4);
    const auto marginsCookie =
        xcb_get_property(c, 0, window, atom("_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4);
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, &error);
    std::free(error);
    error = nullptr;
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c, originCookie, &error);
    std::free(error);
    error = nullptr;
    xcb_get_property_reply_t* extentsReply = xcb_get_property_reply(c, extentsCookie, &error);
    std::free(error);
    error = nullptr;
    xcb_get_property_reply_t* marginsReply = xcb_get_property_reply(c, marginsCookie, &error);
    std::free(error);
    std::optional<OuterFrame> frame;
    if (geometry && origin) {
        std::vector<uint32_t> extents;
        // A window manager that has gone leaves its frame extents on windows it no longer frames.
        if (extentsReply && extentsReply->format == 32 && xcb_get_property_value_length(extentsReply) >= 16 &&
            windowManagerRunning()) {
            const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(extentsReply));
            extents.assign(values, values + 4);
        }
        std::vector<uint32_t> margins;
        if (marginsReply && marginsReply->format == 32 && xcb_get_property_value_length(marginsReply) >= 16) {
            const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(marginsReply));
            margins.assign(values, values + 4);
        }
        // Translation gives the client area's corner, inside any border.
        const Decoration d = decoration(extents, margins, geometry->border_width);
        const Decoration m = decoration({}, margins, 0);
        frame = OuterFrame{origin->dst_x - d.left,
                           origin->dst_y - d.top,
                           geometry->width + d.left + d.right,
                           geometry->height + d.top + d.bottom,
                           d,
                           {-m.left, -m.right, -m.top, -m.bottom}};
    }
    std::free(geometry);
    std::free(origin);
    std::free(extentsReply);
    std::free(marginsReply);
    return frame;
}

std::optional<std::pair<int32_t, int32_t>> minimumClientSize(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    if (!c) return std::nullopt;
    xcb_size_hints_t hints{};
    if (!xcb_icccm_get_wm_normal_hints_reply(c, xcb_icccm_get_wm_normal_hints(c, window), &hints, nullptr))
        return std::nullopt;
    if (hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE) return std::pair{hints.min_width, hints.min_height};
    if (hints.flags & XCB_ICCCM_SIZE_HINT_BASE_SIZE) return std::pair{hints.base_width, hints.base_height};
    return std::nullopt;
}

void constrainClientSize(xcb_window_t window, int32_t& width, int32_t& height)
{
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_size_hints_t hints{};
    if (!xcb_icccm_get_wm_normal_hints_reply(c, xcb_icccm_get_wm_normal_hints(c, window), &hints, nullptr)) return;
    int32_t minWidth = 1, minHeight = 1, baseWidth = 0, baseHeight = 0;
    if (hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE) {
        minWidth = std::max(1, hints.min_width);
        minHeight = std::max(1, hints.min_height);
        baseWidth = hints.min_width;
        baseHeight = hints.min_height;
    }
    if (hints.flags & XCB_ICCCM_SIZE_HINT_BASE_SIZE) {
        baseWidth = hints.base_width;
        baseHeight = hints.base_height;
    }
    if ((hints.flags & XCB_ICCCM_SIZE_HINT_P_RESIZE_INC) && hints.width_inc > 0 && hints.height_inc > 0) {
        if (width > baseWidth) width = baseWidth + (width - baseWidth) / hints.width_inc * hints.width_inc;
        if (height > baseHeight) height = baseHeight + (height - baseHeight) / hints.height_inc * hints.height_inc;
    }
    if (hints.flags & XCB_ICCCM_SIZE_HINT_P_MAX_SIZE) {
        if (hints.max_width > 0) width = std::min(width, hints.max_width);
        if (hints.max_height > 0) height = std::min(height, hints.max_height);
    }
    width = std::max(width, minWidth);
    height = std::max(height, minHeight);
}

}  // namespace x11
