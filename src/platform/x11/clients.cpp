#include "platform/x11/clients.h"

#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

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

std::vector<xcb_window_t> clientWindows()
{
    std::vector<xcb_window_t> windows;
    xcb_connection_t* c = connection();
    const xcb_screen_t* s = screen();
    if (!c || !s) return windows;
    // Asked for before the window manager is checked, so that both answers share round trips.
    const xcb_get_property_cookie_t stackingCookie =
        xcb_get_property(c, 0, s->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24);
    if (windowManagerRunning()) {
        if (xcb_get_property_reply_t* stacking = xcb_get_property_reply(c, stackingCookie, nullptr)) {
            if (stacking->format == 32) {
                const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking));
                windows.assign(std::make_reverse_iterator(ids + xcb_get_property_value_length(stacking) / 4),
                               std::make_reverse_iterator(ids));
            }
            std::free(stacking);
        }
        return windows;
    }
    xcb_discard_reply(c, stackingCookie.sequence);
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

Decoration decoration(const std::vector<uint32_t>& frameExtents, uint16_t borderWidth)
{
    Decoration d{borderWidth, borderWidth, borderWidth, borderWidth};
    if (frameExtents.size() >= 4) {
        d.left += int32_t(frameExtents[0]);
        d.right += int32_t(frameExtents[1]);
        d.top += int32_t(frameExtents[2]);
        d.bottom += int32_t(frameExtents[3]);
    }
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
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, &error);
    std::free(error);
    error = nullptr;
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c, originCookie, &error);
    std::free(error);
    error = nullptr;
    xcb_get_property_reply_t* extentsReply = xcb_get_property_reply(c, extentsCookie, &error);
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
        // Translation gives the client area's corner, inside any border.
        const Decoration d = decoration(extents, geometry->border_width);
        frame = OuterFrame{origin->dst_x - d.left, origin->dst_y - d.top, geometry->width + d.left + d.right,
                           geometry->height + d.top + d.bottom, d};
    }
    std::free(geometry);
    std::free(origin);
    std::free(extentsReply);
    return frame;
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
