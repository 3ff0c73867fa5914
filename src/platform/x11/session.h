// The agent's X connection and what the server gave it there, shared by every service of the X11
// back end: one session per connection, replaced whole when the server goes away.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace x11 {

// What the window manager did to a watched window, kept from the events the connection received:
// a ConfigureNotify (synthetic when the window manager sent it itself, as it does to tell a
// client the outcome of its request) or a PropertyNotify.
struct WindowEvent {
    enum class Kind { configure, property } kind = Kind::configure;
    bool synthetic = false;
    xcb_atom_t property = XCB_ATOM_NONE;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The services that take events from the session's reader, each from a queue of its own.
enum class Service : uint8_t { selection, damage };

// One connection to the X server and everything that only holds on it: the screen, interned
// atoms, extensions asked about, the agent's own window, the windows watched, the events routed
// to services, and each service's own state. Shared: whoever uses the connection holds the
// session for the call, so a session replaced after the server went away is freed once the last
// call that used it has returned. Thread-safe.
class Session {
public:
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }

    // The atom of a name, interned once; XCB_ATOM_NONE when the server did not answer.
    xcb_atom_t atom(const char* name);
    // Whether the server offers the extension (asked once).
    bool hasExtension(const char* name);
    // An unmapped window of the agent's own, created on first use: the window manager answers
    // requests about it (its frame extents), which shows that it has handled every request sent
    // before. XCB_WINDOW_NONE when it could not be created.
    xcb_window_t ownWindow();

    // The state a service keeps for this connection, made (value-initialised) on first use and
    // destroyed with the session, before the connection closes. The service guards its contents.
    template <typename T>
    T& state()
    {
        std::lock_guard guard(lock_);
        std::shared_ptr<void>& slot = states_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // Reads what the server has sent besides replies and routes it (see the functions below).
    // Reading also finds a server that has gone (its end of the connection closed), which a
    // request answered from a cache would not notice.
    void readEvents();
    // Flushes, then waits until the server sends something or the deadline passes, and reads
    // it: the bounded wait of a service that waits for its events. Returns at once when events
    // are there to read already (those read along with a reply among them). False once the
    // connection has broken.
    bool waitForEvents(std::chrono::steady_clock::time_point deadline);
    // How many events the session has read so far, whatever became of them: a waiter notes it
    // before it looks at what it waits for, and waits for more with waitForEventsAfter.
    uint64_t eventsRead();
    // As waitForEvents, but returns at once when events were read since the count was `seen`,
    // even along with a reply (which leaves nothing for the wait to find on the connection).
    bool waitForEventsAfter(uint64_t seen, std::chrono::steady_clock::time_point deadline);

    // True once after the keyboard mapping changed (a MappingNotify, or any XKB event the
    // keyboard code selected, arrived); the first call on a session says true.
    bool takeMappingChange();
    // Shows every event of this response type to the observer as it is read, before it is
    // routed or discarded. The observer runs on whichever thread reads, with the session's lock
    // held: it records what it needs and calls nothing of the session.
    void observe(uint8_t type, void (*observer)(const xcb_generic_event_t* event));
    // Routes events of these response types (the sent-event bit cleared) to the service's queue
    // instead of discarding them. A queue holds at most a bounded number; the oldest give way.
    void route(Service service, uint8_t first, uint8_t last);
    // The oldest event routed to the service, after reading what has arrived; the caller frees it
    // with free. Null when there is none.
    xcb_generic_event_t* take(Service service);

    // Starts (on) or stops keeping structure and property events of another client's window.
    // Events of a watched window are kept (a bounded number) until taken.
    void watchWindow(xcb_window_t window, bool on);
    // The events of a watched window received so far, oldest first, and forgets them.
    std::vector<WindowEvent> takeWindowEvents(xcb_window_t window);

private:
    friend std::shared_ptr<Session> openSession();
    Session(xcb_connection_t* connection, xcb_screen_t* screen);
    void readLocked();

    using EventPointer = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;
    static constexpr size_t serviceCount = 2;
    // Per service; more would only mean a service that stopped taking its events.
    static constexpr size_t queuedEvents = 1024;
    // Per window: more would only mean a watcher that never reads.
    static constexpr size_t keptWindowEvents = 256;

    xcb_connection_t* const connection_;
    xcb_screen_t* const screen_;
    std::mutex lock_;  // guards everything below
    std::map<std::string, bool> extensions_;
    std::map<std::string, xcb_atom_t> atoms_;
    xcb_window_t own_ = XCB_WINDOW_NONE;
    bool mappingChanged_ = true;
    uint64_t eventsRead_ = 0;
    void (*observers_[128])(const xcb_generic_event_t*) = {};
    int8_t routes_[128];  // the service each response type goes to, −1 for none
    std::deque<EventPointer> queues_[serviceCount];
    std::map<xcb_window_t, std::vector<WindowEvent>> watched_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

using SessionRef = std::shared_ptr<Session>;

// A new connection to the display of the environment and its default screen, for a session or a
// listener of its own; both null when the display cannot be reached. The caller disconnects it.
struct DisplayConnection {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};
DisplayConnection connectDisplay();

// The live session, opened on first use and opened again once the server went away; null when no
// X server can be reached. Reads what the server has sent before it returns.
SessionRef session();

// The calls below use the live session, as session() returns it; the pointers they return stay
// valid until the thread's calls end (releaseSessions), so a helper can hold one across calls
// that open a new session.

// The live connection; null when no X server can be reached.
xcb_connection_t* connection();
// The default screen of the connection; null without one.
xcb_screen_t* screen();
// As the session's calls of the same names; nothing without a connection.
bool takeMappingChange();
void observeEvents(uint8_t type, void (*observer)(const xcb_generic_event_t* event));
void watchWindow(xcb_window_t window, bool on);
std::vector<WindowEvent> takeWindowEvents(xcb_window_t window);
xcb_window_t ownWindow();
bool hasExtension(const char* name);
xcb_atom_t atom(const char* name);

// Lets go of the sessions this thread's calls used (an old one is freed when nobody else holds
// it): called where a thread's work ends, between two requests.
void releaseSessions();

}  // namespace x11
