// Accessibility on X11: an application is a process id, its windows are its client windows, and
// frames, raising, un-minimising and activation go through the window manager's EWMH requests
// (or straight to the server when no window manager runs).
#include "platform/accessibility.h"

#include "platform/x11/clients.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

// An application element (window 0) or one client window of the process.
struct platform::AXElement {
    int32_t pid = 0;
    xcb_window_t window = XCB_WINDOW_NONE;
};

namespace platform {

// How long a change waits for the window manager to show it before the request goes on.
static constexpr auto settleBound = std::chrono::milliseconds(1000);

// EWMH client-message details: NorthWest gravity, which fields are set, and the request coming
// from a pager-like tool rather than an application (source 2), which window managers obey.
static constexpr uint32_t gravityNorthWest = 1;
static constexpr uint32_t moveResizeX = 1u << 8, moveResizeY = 1u << 9;
static constexpr uint32_t moveResizeWidth = 1u << 10, moveResizeHeight = 1u << 11;
static constexpr uint32_t sourcePager = 2u << 12;

static bool sendToRoot(xcb_window_t window, const char* type, const uint32_t (&data)[5])
{
    xcb_connection_t* c = x11::connection();
    const xcb_screen_t* s = x11::screen();
    if (!c || !s) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x11::atom(type);
    std::copy(std::begin(data), std::end(data), message.data.data32);
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, s->root,
                                  XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                  reinterpret_cast<const char*>(&message)));
    std::free(error);
    return error == nullptr;
}

static bool configure(xcb_window_t window, uint16_t mask, const std::vector<uint32_t>& values)
{
    xcb_connection_t* c = x11::connection();
    if (!c) return false;
    xcb_generic_error_t* error = xcb_request_check(c, xcb_configure_window_checked(c, window, mask, values.data()));
    std::free(error);
    return error == nullptr;
}

// Polls until the condition holds or the bound passes: window managers apply requests on their
// own time, and the next request must see the result.
template <typename Condition>
static bool settle(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + settleBound;
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

static bool isMapped(xcb_window_t window)
{
    xcb_connection_t* c = x11::connection();
    if (!c) return false;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return mapped;
}

// Whether no window that a raise could pass is stacked above this one: docks, desktops, windows
// kept above, minimised windows and the window's own dialogs stay where they are.
static bool onTopOfItsLayer(xcb_window_t window)
{
    const xcb_screen_t* s = x11::screen();
    if (!s) return false;
    const auto stacking = x11::readCardinals(s->root, "_NET_CLIENT_LIST_STACKING");
    const auto at = std::find(stacking.begin(), stacking.end(), window);
    if (at == stacking.end()) return false;
    const xcb_atom_t above = x11::atom("_NET_WM_STATE_ABOVE"), hidden = x11::atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t normal = x11::atom("_NET_WM_WINDOW_TYPE_NORMAL"), dialog = x11::atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const xcb_atom_t utility = x11::atom("_NET_WM_WINDOW_TYPE_UTILITY");
    for (auto it = at + 1; it != stacking.end(); ++it) {
        const auto types = x11::readCardinals(*it, "_NET_WM_WINDOW_TYPE");
        if (!types.empty() && types.front() != normal && types.front() != dialog && types.front() != utility) continue;
        const auto states = x11::readCardinals(*it, "_NET_WM_STATE");
        if (std::find(states.begin(), states.end(), above) != states.end()) continue;
        if (std::find(states.begin(), states.end(), hidden) != states.end()) continue;
        const auto owner = x11::readCardinals(*it, "WM_TRANSIENT_FOR");
        if (!owner.empty() && owner.front() == window) continue;
        return false;
    }
    return true;
}

static std::optional<x11::OuterFrame> frameOf(const AXElement& element)
{
    if (element.window == XCB_WINDOW_NONE) return std::nullopt;
    return x11::outerFrame(element.window);
}

// The application's windows, front-most first, minimised ones included.
static std::vector<xcb_window_t> windowsOf(int32_t pid)
{
    std::vector<xcb_window_t> windows = x11::clientWindows();
    const auto pids = x11::windowPids(windows);
    std::vector<xcb_window_t> own;
    for (size_t i = 0; i < windows.size(); ++i)
        if (pids[i] && int64_t(*pids[i]) == int64_t(pid)) own.push_back(windows[i]);
    return own;
}

// Asks the window manager to activate a window: it un-minimises, raises and focuses it.
static void activateWindow(xcb_window_t window)
{
    const xcb_screen_t* s = x11::screen();
    if (!s) return;
    if (!x11::windowManagerRunning()) {
        xcb_connection_t* c = x11::connection();
        if (!c) return;
        xcb_generic_error_t* error = xcb_request_check(c, xcb_map_window_checked(c, window));
        std::free(error);
        if (error || !configure(window, XCB_CONFIG_WINDOW_STACK_MODE, {XCB_STACK_MODE_ABOVE})) return;
        error = xcb_request_check(
            c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME));
        std::free(error);
        return;
    }
    const auto active = x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW");
    const uint32_t current = active.empty() ? uint32_t{XCB_WINDOW_NONE} : active.front();
    if (!sendToRoot(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, current, 0, 0})) return;
    settle([&] { return isMapped(window) && onTopOfItsLayer(window); });
}

void AXElementDeleter::operator()(AXElement* element) const noexcept
{
    delete element;
}

AXElementRef AXUIElementCreateApplication(int32_t pid)
{
    return AXElementRef(new AXElement{pid, XCB_WINDOW_NONE});
}

std::optional<std::vector<AXElementRef>> copyWindows(const AXElement& application)
{
    if (application.window != XCB_WINDOW_NONE || !x11::connection()) return std::nullopt;
    std::vector<AXElementRef> elements;
    for (xcb_window_t window : windowsOf(application.pid))
        elements.emplace_back(new AXElement{application.pid, window});
    return elements;
}

std::optional<uint32_t> getWindowNumber(const AXElement& window)
{
    if (window.window == XCB_WINDOW_NONE) return std::nullopt;
    return window.window;
}

std::optional<AXValue> copyAttributeValue(const AXElement& element, AXAttribute attribute)
{
    const auto frame = frameOf(element);
    if (!frame) return std::nullopt;
    AXValue value;
    if (attribute == AXAttribute::position) {
        const Point origin = x11::primaryOrigin();
        value.kind = AXValue::Kind::point;
        value.point = {frame->x - origin.x, frame->y - origin.y};
    } else {
        value.kind = AXValue::Kind::size;
        value.size = {double(frame->width), double(frame->height)};
    }
    return value;
}

// A coordinate as the server takes it: the nearest whole pixel within 16 bits.
static std::optional<int32_t> pixel(double value, double low, double high)
{
    if (!std::isfinite(value)) return std::nullopt;
    return int32_t(std::clamp(std::round(value), low, high));
}

bool setAttributeValue(AXElement& element, AXAttribute attribute, const AXValue& value)
{
    const auto frame = frameOf(element);
    if (!frame) return false;
    const xcb_window_t window = element.window;
    const x11::Decoration& d = frame->decoration;
    const bool position = attribute == AXAttribute::position;
    int32_t x = frame->x, y = frame->y;
    int32_t clientWidth = frame->width - d.left - d.right, clientHeight = frame->height - d.top - d.bottom;
    if (position) {
        if (value.kind != AXValue::Kind::point) return false;
        const Point origin = x11::primaryOrigin();
        const auto newX = pixel(value.point.x + origin.x, -32768, 32767);
        const auto newY = pixel(value.point.y + origin.y, -32768, 32767);
        if (!newX || !newY) return false;
        x = *newX;
        y = *newY;
    } else {
        if (value.kind != AXValue::Kind::size) return false;
        const auto width = pixel(value.size.width - d.left - d.right, 1, 32767);
        const auto height = pixel(value.size.height - d.top - d.bottom, 1, 32767);
        if (!width || !height) return false;
        clientWidth = *width;
        clientHeight = *height;
    }
    if (!x11::windowManagerRunning()) {
        // The server applies a configure at once; x and y place the border's outer corner.
        if (position)
            return configure(window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {uint32_t(x), uint32_t(y)});
        return configure(window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         {uint32_t(clientWidth), uint32_t(clientHeight)});
    }
    const uint32_t flags = position ? moveResizeX | moveResizeY : moveResizeWidth | moveResizeHeight;
    if (!sendToRoot(window, "_NET_MOVERESIZE_WINDOW",
                    {gravityNorthWest | flags | sourcePager, uint32_t(x), uint32_t(y), uint32_t(clientWidth),
                     uint32_t(clientHeight)}))
        return false;
    // The window manager rounds the size by the client's size hints: wait for that size.
    if (!position) x11::constrainClientSize(window, clientWidth, clientHeight);
    bool gone = false;
    settle([&] {
        const auto now = x11::outerFrame(window);
        if (!now) return gone = true;
        if (position) return now->x == x && now->y == y;
        const x11::Decoration& e = now->decoration;
        return now->width - e.left - e.right == clientWidth && now->height - e.top - e.bottom == clientHeight;
    });
    return !gone;
}

void setFrontmost(AXElement& application)
{
    const auto windows = windowsOf(application.pid);
    if (!windows.empty()) activateWindow(windows.front());
}

// Raising a window of the application that has the focus also gives it the focus, as raising
// makes it the application's main window; any other window is only restacked.
void raise(AXElement& window)
{
    if (window.window == XCB_WINDOW_NONE) return;
    if (!x11::windowManagerRunning()) {
        configure(window.window, XCB_CONFIG_WINDOW_STACK_MODE, {XCB_STACK_MODE_ABOVE});
        return;
    }
    const xcb_screen_t* s = x11::screen();
    const auto active = s ? x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW") : std::vector<uint32_t>{};
    if (!active.empty() && active.front() != XCB_WINDOW_NONE && active.front() != window.window) {
        const auto owner = x11::windowPids({active.front()});
        if (owner.front() && int64_t(*owner.front()) == int64_t(window.pid)) {
            activateWindow(window.window);
            return;
        }
    }
    if (onTopOfItsLayer(window.window)) return;
    if (!sendToRoot(window.window, "_NET_RESTACK_WINDOW", {2, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE, 0, 0})) return;
    settle([&] { return !isMapped(window.window) || onTopOfItsLayer(window.window); });
}

void unminimize(AXElement& window)
{
    if (window.window == XCB_WINDOW_NONE || isMapped(window.window)) return;
    activateWindow(window.window);
}

}  // namespace platform
