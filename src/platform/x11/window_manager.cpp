// The window-manager engine: frames, raising, un-minimising and activation of client windows
// through the window manager's EWMH requests (or straight to the server when no window manager
// runs), each waited for until the window manager has handled it. An application is a process
// id; its windows are the client windows whose owner is that process.
#include "platform/windows.h"

#include "platform/apps.h"

#include "platform/x11/clients.h"
#include "platform/x11/monitors.h"
#include "platform/x11/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace platform {

// How long a change waits for the window manager to show it before the request goes on.
static constexpr auto settleBound = std::chrono::milliseconds(1000);
// How often, at the latest, a change is looked for while waiting for it.
static constexpr auto settleRecheck = std::chrono::milliseconds(5);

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

// Waits until the condition holds or the bound passes: window managers apply requests on their
// own time, and the next request must see the result. The condition is looked at again as soon
// as the server sends an event (the window manager's answer, a change of a watched window), and
// at the latest every settleRecheck: the stacking order and the root's properties that some
// conditions read send the agent no event, and some conditions wait for a quiet moment.
template <typename Condition>
static bool settle(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + settleBound;
    while (true) {
        const x11::SessionRef live = x11::session();
        // Noted before looking, so that an event that comes with an answer counts.
        const uint64_t eventsBefore = live ? live->eventsRead() : 0;
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || !live) return false;
        live->waitForEventsAfter(eventsBefore, std::min(deadline, now + settleRecheck));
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
// kept above, minimised windows and the window's own dialogs stay where they are. The server's
// stacking of the top-level windows is the truth; window managers update their own list late.
static bool onTopOfItsLayer(xcb_window_t window)
{
    const auto order = x11::clientWindows();
    const auto at = std::find(order.begin(), order.end(), window);
    if (at == order.end()) return false;
    const xcb_atom_t above = x11::atom("_NET_WM_STATE_ABOVE"), hidden = x11::atom("_NET_WM_STATE_HIDDEN");
    for (auto it = order.begin(); it != at; ++it) {
        if (!isMapped(*it)) continue;
        if (!x11::ordinaryWindowType(x11::readCardinals(*it, "_NET_WM_WINDOW_TYPE"))) continue;
        const auto states = x11::readCardinals(*it, "_NET_WM_STATE");
        if (std::find(states.begin(), states.end(), above) != states.end()) continue;
        if (std::find(states.begin(), states.end(), hidden) != states.end()) continue;
        const auto owner = x11::readCardinals(*it, "WM_TRANSIENT_FOR");
        if (!owner.empty() && owner.front() == window) continue;
        return false;
    }
    return true;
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

static void windowManagerSync();

// Asks the window manager to activate a window: it un-minimises, raises and focuses it. Without
// a window manager there is nobody to map a window its application keeps unmapped (toolkits keep
// hidden helper windows): a shown window is raised and given the input focus, others are left.
static void askToActivate(xcb_window_t window)
{
    const xcb_screen_t* s = x11::screen();
    if (!s) return;
    if (!x11::windowManagerRunning()) {
        xcb_connection_t* c = x11::connection();
        if (!c || !isMapped(window)) return;
        if (!configure(window, XCB_CONFIG_WINDOW_STACK_MODE, {XCB_STACK_MODE_ABOVE})) return;
        std::free(xcb_request_check(
            c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME)));
        return;
    }
    const auto active = x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW");
    const uint32_t current = active.empty() ? uint32_t{XCB_WINDOW_NONE} : active.front();
    if (!sendToRoot(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, current, 0, 0})) return;
    // Done once on top, or once active: a tiling window manager focuses tiled windows without
    // restacking them.
    settle([&] {
        if (!isMapped(window)) return false;
        const auto now = x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW");
        return (!now.empty() && now.front() == window) || onTopOfItsLayer(window);
    });
    // Some window managers (awesome) publish the focus before they restack: once they have
    // handled the request, the stacking is what it will be (a tiling one leaves it).
    if (!onTopOfItsLayer(window)) windowManagerSync();
}

// A coordinate as the server takes it: the nearest whole pixel within 16 bits.
static std::optional<int32_t> pixel(double value, double low, double high)
{
    if (!std::isfinite(value)) return std::nullopt;
    return int32_t(std::clamp(std::round(value), low, high));
}

// Whether the window manager lists the hint among those it handles (_NET_SUPPORTED).
static bool windowManagerSupports(const char* hint)
{
    const xcb_screen_t* s = x11::screen();
    if (!s) return false;
    const auto supported = x11::readCardinals(s->root, "_NET_SUPPORTED");
    return std::find(supported.begin(), supported.end(), x11::atom(hint)) != supported.end();
}

// Asks the window manager something about the agent's own unmapped window that it answers as it
// handles it, so after every request sent before: for its frame extents where it offers that
// (it sets _NET_FRAME_EXTENTS there), else for a configure of that window, which a window
// manager carries out for windows it does not manage (the server then sends ConfigureNotify).
// A window manager that listed the extents request but did not answer it once (fluxbox does
// not) gets the configure on this connection from then on. False when nothing could be sent.
static std::weak_ptr<x11::Session> extentsUnanswered;

static bool askForAnswer(xcb_window_t own)
{
    if (extentsUnanswered.lock() != x11::session() && windowManagerSupports("_NET_REQUEST_FRAME_EXTENTS"))
        return sendToRoot(own, "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
    xcb_connection_t* c = x11::connection();
    if (!c) return false;
    // The other of two widths, so that the configure changes the window.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, own), nullptr);
    if (!geometry) return false;
    const uint32_t width = geometry->width == 1 ? 2 : 1;
    std::free(geometry);
    return configure(own, XCB_CONFIG_WINDOW_WIDTH, {width});
}

static bool isAnswer(const x11::WindowEvent& event)
{
    return event.kind == x11::WindowEvent::Kind::configure || event.property == x11::atom("_NET_FRAME_EXTENTS");
}

// Waits until the window manager has handled every request sent so far. Bounded, for window
// managers that do not answer.
static void windowManagerSync()
{
    const xcb_window_t own = x11::ownWindow();
    if (own == XCB_WINDOW_NONE) return;
    x11::watchWindow(own, true);
    const bool extents = extentsUnanswered.lock() != x11::session() && windowManagerSupports("_NET_REQUEST_FRAME_EXTENTS");
    if (askForAnswer(own) && !settle([&] {
            const auto events = x11::takeWindowEvents(own);
            return std::any_of(events.begin(), events.end(), isAnswer);
        }) &&
        extents)
        extentsUnanswered = x11::session();
    x11::watchWindow(own, false);
}

// Takes the window out of the maximized and fullscreen states, in which window managers keep its
// frame where they want it; false when the window manager keeps a state.
static bool leaveFullStates(xcb_window_t window)
{
    const xcb_atom_t vertical = x11::atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t horizontal = x11::atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    const xcb_atom_t fullscreen = x11::atom("_NET_WM_STATE_FULLSCREEN");
    const auto full = [&] {
        const auto states = x11::readCardinals(window, "_NET_WM_STATE");
        return std::any_of(states.begin(), states.end(),
                           [&](uint32_t state) { return state == vertical || state == horizontal || state == fullscreen; });
    };
    if (!full()) return true;
    const auto before = x11::outerFrame(window);
    constexpr uint32_t remove = 0;
    sendToRoot(window, "_NET_WM_STATE", {remove, fullscreen, XCB_ATOM_NONE, 2, 0});
    sendToRoot(window, "_NET_WM_STATE", {remove, vertical, horizontal, 2, 0});
    if (!settle([&] { return !full(); })) return false;
    // Window managers publish the state before they give the window its former frame and
    // decorations back: the frame written next must not be overtaken by that.
    settle([&] {
        const auto now = x11::outerFrame(window);
        return !now || !before || now->x != before->x || now->y != before->y || now->width != before->width ||
               now->height != before->height;
    });
    windowManagerSync();
    return true;
}


// How long after the window manager has answered a request that followed the write, without
// having touched the window, the write counts as refused: window managers configure a window as
// they handle the request, before they handle the next.
static constexpr auto refusalGrace = std::chrono::milliseconds(50);

// Sends one request that moves and resizes the window together and waits for its outcome. The window manager's own answer
// tells a refusal from slowness: right after the write the agent asks it about an unmapped window
// of the agent's own (askForAnswer), which it answers after the write. Once that answer is there
// and the window has not changed since, the write was refused (a tiling window manager keeps tiled windows where they are). A window
// manager that does not answer is waited for up to the bound.
// What one request changes: the whole frame, or (for window managers that keep a combined request
// from landing) its position or its size alone.
enum class Part { frame, position, size };

static FrameChange moveResize(xcb_window_t window, Part part, int32_t x, int32_t y, int32_t requestX,
                              int32_t requestY, int32_t clientWidth, int32_t clientHeight)
{
    const auto before = x11::outerFrame(window);
    if (!before) return FrameChange::gone;
    const auto matches = [&](const x11::OuterFrame& now) {
        const x11::Decoration& e = now.decoration;
        const bool placed = now.x == x && now.y == y;
        const bool sized = now.width - e.left - e.right == clientWidth && now.height - e.top - e.bottom == clientHeight;
        return part == Part::position ? placed : part == Part::size ? sized : placed && sized;
    };
    // The client area, not the frame: a window manager may publish other frame extents as it
    // answers, without moving anything.
    const auto same = [&](const x11::OuterFrame& now) {
        const x11::Decoration &e = now.decoration, &b = before->decoration;
        return now.x + e.left == before->x + b.left && now.y + e.top == before->y + b.top &&
               now.width - e.left - e.right == before->width - b.left - b.right &&
               now.height - e.top - e.bottom == before->height - b.top - b.bottom;
    };
    if (matches(*before)) return FrameChange::done;
    const uint32_t flags = (part != Part::size ? moveResizeX | moveResizeY : 0u) |
                           (part != Part::position ? moveResizeWidth | moveResizeHeight : 0u);
    const uint16_t mask = (part != Part::size ? XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y : 0) |
                          (part != Part::position ? XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT : 0);
    std::vector<uint32_t> values;
    if (part != Part::size) values.insert(values.end(), {uint32_t(requestX), uint32_t(requestY)});
    if (part != Part::position) values.insert(values.end(), {uint32_t(clientWidth), uint32_t(clientHeight)});
    const xcb_window_t own = x11::ownWindow();
    x11::watchWindow(window, true);
    if (own != XCB_WINDOW_NONE) x11::watchWindow(own, true);
    // Window managers without the EWMH request (awesome) get the client's own configure, which
    // they are asked for as a ConfigureRequest: x and y place the frame with NorthWest gravity.
    const bool sent =
        (windowManagerSupports("_NET_MOVERESIZE_WINDOW")
             ? sendToRoot(window, "_NET_MOVERESIZE_WINDOW",
                          {gravityNorthWest | flags | sourcePager, uint32_t(requestX), uint32_t(requestY),
                           uint32_t(clientWidth), uint32_t(clientHeight)})
             : configure(window, mask, values)) &&
        (own == XCB_WINDOW_NONE || askForAnswer(own));
    std::optional<std::chrono::steady_clock::time_point> answered;
    // Whether a question is out, and how many were asked (a client that keeps resizing itself
    // must not keep the window manager busy).
    bool asking = own != XCB_WINDOW_NONE;
    int questions = 1;
    constexpr int maxQuestions = 8;
    auto changed = std::chrono::steady_clock::now();
    FrameChange outcome = FrameChange::refused;
    if (sent) {
        settle([&] {
            const auto now = x11::outerFrame(window);
            if (!now) {
                outcome = FrameChange::gone;
                return true;
            }
            const auto time = std::chrono::steady_clock::now();
            // Any change of the window restarts the wait for the window manager to be done, and
            // once the last question has been answered it is asked again: a tiling window
            // manager may apply the write and then put the window back where its layout wants it.
            for (const x11::WindowEvent& event : x11::takeWindowEvents(window))
                if (event.kind == x11::WindowEvent::Kind::configure) {
                    answered.reset();
                    changed = time;
                    if (!asking && questions < maxQuestions) {
                        asking = askForAnswer(own);
                        ++questions;
                    }
                }
            if (own != XCB_WINDOW_NONE)
                for (const x11::WindowEvent& event : x11::takeWindowEvents(own))
                    if (isAnswer(event)) {
                        answered = time;
                        asking = false;
                    }
            // A match counts once the window manager is done with the request: it has answered
            // the request that followed, or the window has stayed as it is for a moment. Some
            // move the frame and resize the client in two steps (fluxbox gives a moved client
            // its title bar's height more), and the next write must see the second.
            if (matches(*now)) {
                outcome = FrameChange::done;
                return answered || time - changed >= refusalGrace;
            }
            outcome = same(*now) ? FrameChange::refused : FrameChange::moved;
            return answered && time - *answered >= refusalGrace;
        });
    }
    x11::watchWindow(window, false);
    if (own != XCB_WINDOW_NONE) x11::watchWindow(own, false);
    return outcome;
}

// The frame of a window in global points (from the primary screen's corner).
static Rect globalFrame(const x11::OuterFrame& frame)
{
    const Point origin = x11::primaryOrigin();
    return {frame.x - origin.x, frame.y - origin.y, double(frame.width), double(frame.height)};
}

Result<Rect> windowFrame(const Window& window)
{
    const auto frame = x11::outerFrame(window.id);
    if (!frame) return failure(Fault::gone, "window " + std::to_string(window.id) + " is gone");
    return globalFrame(*frame);
}

std::optional<Size> minimumFrameSize(const Window& window)
{
    const auto frame = x11::outerFrame(window.id);
    if (!frame) return std::nullopt;
    const auto least = x11::minimumClientSize(window.id);
    if (!least) return std::nullopt;
    const x11::Decoration& d = frame->decoration;
    return Size{double(least->first + d.left + d.right), double(least->second + d.top + d.bottom)};
}

FrameChange setFrame(const Window& target, const Rect& wanted)
{
    const xcb_window_t window = target.id;
    // Out of a maximized or fullscreen state first: the window gets other decorations then.
    if (!x11::outerFrame(window)) return FrameChange::gone;
    if (x11::windowManagerRunning() && !leaveFullStates(window)) return FrameChange::refused;
    const auto frame = x11::outerFrame(window);
    if (!frame) return FrameChange::gone;
    const x11::Decoration& d = frame->decoration;
    const Point origin = x11::primaryOrigin();
    const auto x = pixel(wanted.x + origin.x, -32768, 32767), y = pixel(wanted.y + origin.y, -32768, 32767);
    const auto width = pixel(wanted.width - d.left - d.right, 1, 32767);
    const auto height = pixel(wanted.height - d.top - d.bottom, 1, 32767);
    if (!x || !y || !width || !height) return FrameChange::refused;
    int32_t clientWidth = *width, clientHeight = *height;
    if (!x11::windowManagerRunning()) {
        // The server applies a configure at once; x and y place the border's outer corner.
        return configure(window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         {uint32_t(*x), uint32_t(*y), uint32_t(clientWidth), uint32_t(clientHeight)})
                   ? FrameChange::done
                   : FrameChange::gone;
    }
    // The window manager rounds the size by the client's size hints: wait for that size.
    x11::constrainClientSize(window, clientWidth, clientHeight);
    // The frame's corner is asked for where the visible window's corner should go; a client's
    // invisible margins lie inside its frame as window managers see it.
    const int32_t requestX = *x - frame->margins.left, requestY = *y - frame->margins.top;
    FrameChange outcome = moveResize(window, Part::frame, *x, *y, requestX, requestY, clientWidth, clientHeight);
    if (outcome == FrameChange::refused) {
        // Some window managers (mutter) keep a window that fills the work area from a combined
        // request, or apply it late: the size, then the position, then the size again (the
        // position may only be reachable at the new size), each waited for.
        const FrameChange steps[] = {
            moveResize(window, Part::size, *x, *y, requestX, requestY, clientWidth, clientHeight),
            moveResize(window, Part::position, *x, *y, requestX, requestY, clientWidth, clientHeight),
            moveResize(window, Part::size, *x, *y, requestX, requestY, clientWidth, clientHeight)};
        if (std::find(std::begin(steps), std::end(steps), FrameChange::gone) != std::end(steps)) return FrameChange::gone;
        if (std::any_of(std::begin(steps), std::end(steps), [](FrameChange step) { return step != FrameChange::refused; }))
            outcome = FrameChange::moved;
        if (outcome == FrameChange::moved) {
            const auto now = x11::outerFrame(window);
            const x11::Decoration& e = now ? now->decoration : x11::Decoration{};
            if (now && now->x == *x && now->y == *y && now->width - e.left - e.right == clientWidth &&
                now->height - e.top - e.bottom == clientHeight)
                outcome = FrameChange::done;
        }
    }
    if (outcome == FrameChange::moved || outcome == FrameChange::done) {
        // Some window managers place the client, not the frame, where the request says, keep the
        // frame from another corner, or publish new frame extents only after the move: once the
        // window manager is done, one more request, offset by the difference seen, puts the
        // visible window where it was asked for.
        windowManagerSync();
        const auto now = x11::outerFrame(window);
        if (now && (now->x != *x || now->y != *y)) {
            const int32_t dx = now->x - *x, dy = now->y - *y;
            const auto corrected =
                moveResize(window, Part::frame, *x, *y, requestX - dx, requestY - dy, clientWidth, clientHeight);
            if (corrected != FrameChange::refused) outcome = corrected;
        }
    }
    return outcome;
}

// Activates the application's front-most window: bringing an application forward on X is
// activating its top window. Without a window manager, its front-most shown window: its hidden
// ones stay hidden.
static void bringForward(int32_t pid)
{
    const auto windows = windowsOf(pid);
    if (windows.empty()) return;
    if (x11::windowManagerRunning()) {
        askToActivate(windows.front());
        return;
    }
    const auto shown = std::find_if(windows.begin(), windows.end(), isMapped);
    if (shown != windows.end()) askToActivate(*shown);
}

// Brings the application forward once more when none of its windows is active yet.
static void bringForwardUnlessActive(int32_t pid)
{
    const xcb_screen_t* s = x11::screen();
    if (!s) return;
    const auto active = x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW");
    for (xcb_window_t window : windowsOf(pid))
        if (!active.empty() && window == active.front()) return;
    bringForward(pid);
}

// Raising a window of the application that has the focus also gives it the focus, as raising
// makes it the application's main window; any other window is only restacked.
static void raise(xcb_window_t window, int32_t pid)
{
    if (!x11::windowManagerRunning()) {
        // Nobody else gives the focus: the raised window takes it, as an activated one does.
        askToActivate(window);
        return;
    }
    const xcb_screen_t* s = x11::screen();
    const auto active = s ? x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW") : std::vector<uint32_t>{};
    if (!active.empty() && active.front() != XCB_WINDOW_NONE && active.front() != window) {
        const auto owner = x11::windowPids({active.front()});
        if (owner.front() && int64_t(*owner.front()) == int64_t(pid)) {
            askToActivate(window);
            return;
        }
    }
    if (onTopOfItsLayer(window)) return;
    if (!sendToRoot(window, "_NET_RESTACK_WINDOW", {2, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE, 0, 0})) return;
    // Window managers restack as they handle the request, or not at all (tiling ones keep tiled
    // windows side by side): once they have handled it, the stacking is what it will be.
    windowManagerSync();
}

static void unminimise(xcb_window_t window)
{
    if (isMapped(window)) return;
    askToActivate(window);
}

// Whether the window is one of the process's client windows.
static bool ownedBy(xcb_window_t window, int32_t pid)
{
    const auto own = windowsOf(pid);
    return std::find(own.begin(), own.end(), window) != own.end();
}

Status activateWindow(const Window& window)
{
    if (!isRunningApplication(window.pid))
        return failure(Fault::gone, "the application of window " + std::to_string(window.id) + " is not running");
    if (!x11::connection()) return failure(Fault::noDesktop, "no X display");
    bringForward(window.pid);
    bringForwardUnlessActive(window.pid);
    if (!ownedBy(window.id, window.pid)) return {};
    raise(window.id, window.pid);
    unminimise(window.id);
    return {};
}

Status unminimiseWindow(const Window& window)
{
    if (!isRunningApplication(window.pid))
        return failure(Fault::gone, "the application of window " + std::to_string(window.id) + " is not running");
    if (!x11::connection()) return failure(Fault::noDesktop, "no X display");
    if (ownedBy(window.id, window.pid)) unminimise(window.id);
    return {};
}

}  // namespace platform
