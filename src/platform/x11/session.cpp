#include "platform/x11/session.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace x11 {

static std::mutex currentLock;  // guards the session below; captures run on a worker thread
// Never destroyed: what runs while the process exits may still use the connection.
static SessionRef& current = *new SessionRef;

// The sessions this thread's calls were given through the plain accessors, held until its work
// ends: a helper may keep using a connection it took before a call further down opened a new one.
// Never destroyed, for the same reason.
static std::vector<SessionRef>& held()
{
    thread_local auto* sessions = new std::vector<SessionRef>;
    return *sessions;
}

// The atoms and extensions that listing windows, posting input and answering "permissions" ask
// about, asked together when a session opens: one at a time on first use, each cost a fresh
// agent's first requests a round trip to the server (about twenty for the first window list).
static constexpr const char* commonAtoms[] = {
    "UTF8_STRING", "COMPOUND_TEXT", "WM_STATE", "WM_PROTOCOLS", "WM_TRANSIENT_FOR", "_NET_WM_NAME", "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_DESKTOP",
    "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS", "_NET_WM_WINDOW_OPACITY", "_NET_CURRENT_DESKTOP",
    "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW", "_NET_WM_PING", "_DESKHAND_SPARE_KEYCODES"};
static constexpr const char* commonExtensions[] = {"XTEST", "Composite", "X-Resource", "RANDR", "XFIXES", "MIT-SHM"};

Session::Session(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen)
{
    std::fill(std::begin(routes_), std::end(routes_), int8_t{-1});
    std::vector<xcb_intern_atom_cookie_t> atoms;
    for (const char* name : commonAtoms)
        atoms.push_back(xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name));
    std::vector<xcb_query_extension_cookie_t> extensions;
    for (const char* name : commonExtensions)
        extensions.push_back(xcb_query_extension(connection_, static_cast<uint16_t>(std::strlen(name)), name));
    for (size_t i = 0; i < atoms.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, atoms[i], nullptr);
        if (reply && reply->atom != XCB_ATOM_NONE) atoms_[commonAtoms[i]] = reply->atom;
        std::free(reply);
    }
    for (size_t i = 0; i < extensions.size(); ++i) {
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection_, extensions[i], nullptr);
        // An extension left unanswered is asked again when it is first needed.
        if (reply) extensions_[commonExtensions[i]] = reply->present;
        std::free(reply);
    }
}

Session::~Session()
{
    // A service's state may still speak to the server (or let go of memory it shares with it).
    states_.clear();
    xcb_disconnect(connection_);
}

DisplayConnection connectDisplay()
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return {};
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return {};
    }
    return {c, it.data};
}

// Opens a connection to the display of the environment; null when it cannot be reached.
SessionRef openSession()
{
    const DisplayConnection display = connectDisplay();
    if (!display.connection) return nullptr;
    return SessionRef(new Session(display.connection, display.screen));
}

// The agent asks for no events beyond keyboard changes, the routed types and those of the
// windows it watches; unchecked requests that failed leave their errors here, and are dropped.
void Session::readLocked()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        ++eventsRead_;
        const uint8_t type = event->response_type & 0x7f;
        const bool synthetic = event->response_type & 0x80;
        if (observers_[type]) observers_[type](event);
        // Events of watched windows go to their watcher, whatever service takes events of the type.
        if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            const auto found = watched_.find(e->window);
            if (found != watched_.end()) {
                if (found->second.size() < keptWindowEvents)
                    found->second.push_back(
                        {WindowEvent::Kind::configure, synthetic, XCB_ATOM_NONE, e->x, e->y, e->width, e->height});
                std::free(event);
                continue;
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            const auto found = watched_.find(e->window);
            if (found != watched_.end()) {
                if (found->second.size() < keptWindowEvents)
                    found->second.push_back({WindowEvent::Kind::property, synthetic, e->atom, 0, 0, 0, 0});
                std::free(event);
                continue;
            }
        }
        if (routes_[type] >= 0) {
            std::deque<EventPointer>& queue = queues_[routes_[type]];
            if (queue.size() >= queuedEvents) queue.pop_front();
            queue.emplace_back(event, &std::free);
            continue;
        }
        if (type == XCB_MAPPING_NOTIFY || (type >= 64 && type != XCB_GE_GENERIC)) mappingChanged_ = true;
        std::free(event);
    }
}

void Session::readEvents()
{
    std::lock_guard guard(lock_);
    readLocked();
}

bool Session::waitForEvents(std::chrono::steady_clock::time_point deadline)
{
    xcb_flush(connection_);
    if (xcb_connection_has_error(connection_)) return false;
    {
        // Events read along with a reply wait in the library, not on the connection, where the
        // wait below would not see them until the deadline.
        std::lock_guard guard(lock_);
        const uint64_t before = eventsRead_;
        readLocked();
        if (eventsRead_ != before) return !xcb_connection_has_error(connection_);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) {
        pollfd server{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&server, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    }
    readEvents();
    return !xcb_connection_has_error(connection_);
}

uint64_t Session::eventsRead()
{
    std::lock_guard guard(lock_);
    return eventsRead_;
}

bool Session::waitForEventsAfter(uint64_t seen, std::chrono::steady_clock::time_point deadline)
{
    // Events still in the library are read (and counted) by the wait itself.
    if (eventsRead() != seen) return !xcb_connection_has_error(connection_);
    return waitForEvents(deadline);
}

bool Session::takeMappingChange()
{
    std::lock_guard guard(lock_);
    readLocked();
    return std::exchange(mappingChanged_, false);
}

void Session::observe(uint8_t type, void (*observer)(const xcb_generic_event_t* event))
{
    std::lock_guard guard(lock_);
    if (type < 128) observers_[type] = observer;
}

void Session::route(Service service, uint8_t first, uint8_t last)
{
    std::lock_guard guard(lock_);
    for (unsigned type = first; type <= last && type < 128; ++type) routes_[type] = static_cast<int8_t>(service);
}

xcb_generic_event_t* Session::take(Service service)
{
    std::lock_guard guard(lock_);
    readLocked();
    std::deque<EventPointer>& queue = queues_[static_cast<size_t>(service)];
    if (queue.empty()) return nullptr;
    xcb_generic_event_t* event = queue.front().release();
    queue.pop_front();
    return event;
}

void Session::watchWindow(xcb_window_t window, bool on)
{
    std::lock_guard guard(lock_);
    const uint32_t mask = on ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE : 0;
    // Checked, so that events that follow the selection are the only ones kept.
    std::free(xcb_request_check(connection_,
                                xcb_change_window_attributes_checked(connection_, window, XCB_CW_EVENT_MASK, &mask)));
    readLocked();
    if (on) watched_[window].clear();
    else watched_.erase(window);
}

std::vector<WindowEvent> Session::takeWindowEvents(xcb_window_t window)
{
    std::lock_guard guard(lock_);
    readLocked();
    const auto found = watched_.find(window);
    if (found == watched_.end()) return {};
    return std::exchange(found->second, {});
}

xcb_window_t Session::ownWindow()
{
    std::lock_guard guard(lock_);
    if (own_ != XCB_WINDOW_NONE) return own_;
    const xcb_window_t window = xcb_generate_id(connection_);
    // Never mapped, so no window manager manages it; not override-redirect, which window
    // managers would not answer for.
    if (xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_create_window_checked(connection_, 0, window, screen_->root, -1, -1, 1, 1, 0,
                                                   XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr))) {
        std::free(error);
        return XCB_WINDOW_NONE;
    }
    own_ = window;
    return own_;
}

bool Session::hasExtension(const char* name)
{
    std::lock_guard guard(lock_);
    auto found = extensions_.find(name);
    if (found != extensions_.end()) return found->second;
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    extensions_[name] = present;
    return present;
}

xcb_atom_t Session::atom(const char* name)
{
    std::lock_guard guard(lock_);
    auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    if (value != XCB_ATOM_NONE) atoms_[name] = value;
    return value;
}

SessionRef session()
{
    std::lock_guard guard(currentLock);
    if (current) {
        current->readEvents();
        if (!xcb_connection_has_error(current->connection())) return current;
        // Whoever still holds the broken session keeps it until its call returns; requests on it
        // fail at once.
        current.reset();
    }
    current = openSession();
    return current;
}

// The live session, held by this thread until its work ends.
static Session* heldSession()
{
    SessionRef live = session();
    if (!live) return nullptr;
    std::vector<SessionRef>& sessions = held();
    if (std::find(sessions.begin(), sessions.end(), live) == sessions.end()) sessions.push_back(live);
    return live.get();
}

xcb_connection_t* connection()
{
    Session* s = heldSession();
    return s ? s->connection() : nullptr;
}

xcb_screen_t* screen()
{
    Session* s = heldSession();
    return s ? s->screen() : nullptr;
}

bool takeMappingChange()
{
    Session* s = heldSession();
    return s && s->takeMappingChange();
}

void observeEvents(uint8_t type, void (*observer)(const xcb_generic_event_t* event))
{
    if (Session* s = heldSession()) s->observe(type, observer);
}

void watchWindow(xcb_window_t window, bool on)
{
    if (Session* s = heldSession()) s->watchWindow(window, on);
}

std::vector<WindowEvent> takeWindowEvents(xcb_window_t window)
{
    Session* s = heldSession();
    return s ? s->takeWindowEvents(window) : std::vector<WindowEvent>{};
}

xcb_window_t ownWindow()
{
    Session* s = heldSession();
    return s ? s->ownWindow() : xcb_window_t{XCB_WINDOW_NONE};
}

bool hasExtension(const char* name)
{
    Session* s = heldSession();
    return s && s->hasExtension(name);
}

xcb_atom_t atom(const char* name)
{
    Session* s = heldSession();
    return s ? s->atom(name) : xcb_atom_t{XCB_ATOM_NONE};
}

void releaseSessions()
{
    // The live one stays held by the file above; the others go now if nobody else holds them.
    held().clear();
}

}  // namespace x11
