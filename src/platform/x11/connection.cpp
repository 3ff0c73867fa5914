#include "platform/x11/connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace x11 {

static std::mutex lock;  // guards the connection state below; captures run on a worker thread
static xcb_connection_t* current = nullptr;
static xcb_screen_t* defaultScreen = nullptr;
static uint64_t opened = 0;
static std::map<std::string, bool> extensions;
static std::map<std::string, xcb_atom_t> atoms;
static bool mappingChanged = false;
// Events some service takes with takeEvent, by response type; kept in arrival order.
static bool keptTypes[128] = {};
static std::deque<std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>> keptEvents;
// Connections that broke, kept a while before they are freed: a caller may still hold one it took
// before the break (and its screen, which lives in the connection), and requests on a broken
// connection fail at once. Only a connection this many breaks old is freed.
static constexpr size_t keptBroken = 4;
static xcb_connection_t* broken[keptBroken] = {};  // a ring; plain, so it outlives static destructors
static size_t breaks = 0;

// Reads and frees what the server has sent besides replies: the agent asks for no events beyond
// keyboard changes, and unchecked requests that failed leave their errors here. Reading also
// finds a server that has gone (its end of the connection closed), which a request answered
// from a cache would not notice. Caller holds the lock.
static void drainQueue()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(current)) {
        const uint8_t type = event->response_type & 0x7f;
        if (keptTypes[type]) {
            keptEvents.emplace_back(event, &std::free);
            continue;
        }
        if (type == XCB_MAPPING_NOTIFY || (type >= 64 && type != XCB_GE_GENERIC)) mappingChanged = true;
        std::free(event);
    }
}

// Opens a connection when there is none or the last one broke. Caller holds the lock.
static void ensureConnected()
{
    if (current) drainQueue();
    if (current && !xcb_connection_has_error(current)) return;
    if (current) {
        xcb_connection_t*& slot = broken[breaks++ % keptBroken];
        if (slot) xcb_disconnect(slot);
        slot = current;
        current = nullptr;
        defaultScreen = nullptr;
        keptEvents.clear();
        std::fill(std::begin(keptTypes), std::end(keptTypes), false);
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    current = c;
    defaultScreen = it.data;
    mappingChanged = true;
    extensions.clear();
    atoms.clear();
    ++opened;
}

xcb_connection_t* connection()
{
    std::lock_guard guard(lock);
    ensureConnected();
    return current;
}

bool takeMappingChange()
{
    std::lock_guard guard(lock);
    ensureConnected();
    return std::exchange(mappingChanged, false);
}

void keepEvents(uint8_t first, uint8_t last)
{
    std::lock_guard guard(lock);
    for (unsigned type = first; type <= last && type < 128; ++type) keptTypes[type] = true;
}

xcb_generic_event_t* takeEvent()
{
    std::lock_guard guard(lock);
    ensureConnected();
    if (keptEvents.empty()) return nullptr;
    xcb_generic_event_t* event = keptEvents.front().release();
    keptEvents.pop_front();
    return event;
}

xcb_screen_t* screen()
{
    std::lock_guard guard(lock);
    ensureConnected();
    return defaultScreen;
}

uint64_t generation()
{
    std::lock_guard guard(lock);
    ensureConnected();
    return opened;
}

bool hasExtension(const char* name)
{
    std::lock_guard guard(lock);
    ensureConnected();
    if (!current) return false;
    auto found = extensions.find(name);
    if (found != extensions.end()) return found->second;
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(current, xcb_query_extension(current, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    extensions[name] = present;
    return present;
}

xcb_atom_t atom(const char* name)
{
    std::lock_guard guard(lock);
    ensureConnected();
    if (!current) return XCB_ATOM_NONE;
    auto found = atoms.find(name);
    if (found != atoms.end()) return found->second;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(current, xcb_intern_atom(current, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    if (value != XCB_ATOM_NONE) atoms[name] = value;
    return value;
}

}  // namespace x11
