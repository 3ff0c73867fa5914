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
static void (*observers[128])(const xcb_generic_event_t*) = {};
static std::deque<std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>> keptEvents;
static xcb_window_t own = XCB_WINDOW_NONE;
static std::map<xcb_window_t, std::vector<WindowEvent>> watched;
// Per window: more would only mean a watcher that never reads.
static constexpr size_t keptWindowEvents = 256;
// Connections that broke, kept a while before they are freed: a caller may still hold one it took
// before the break (and its screen, which lives in the connection), and requests on a broken
// connection fail at once. Only a connection this many breaks old is freed.
static constexpr size_t keptBroken = 4;
static xcb_connection_t* broken[keptBroken] = {};  // a ring; plain, so it outlives static destructors
static size_t breaks = 0;

// Reads and frees what the server has sent besides replies: the agent asks for no events beyond
// keyboard changes, the kept types and those of the windows it watches, and unchecked requests
// that failed leave their errors here. Reading also finds a server that has gone (its end of the
// connection closed), which a request answered from a cache would not notice. Caller holds the lock.
static void drainQueue()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(current)) {
        const uint8_t type = event->response_type & 0x7f;
        const bool synthetic = event->response_type & 0x80;
        if (observers[type]) observers[type](event);
        // Events of watched windows go to their watcher, whatever else keeps events of the type.
        if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            const auto found = watched.find(e->window);
            if (found != watched.end()) {
                if (found->second.size() < keptWindowEvents)
                    found->second.push_back(
                        {WindowEvent::Kind::configure, synthetic, XCB_ATOM_NONE, e->x, e->y, e->width, e->height});
                std::free(event);
                continue;
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            const auto found = watched.find(e->window);
            if (found != watched.end()) {
                if (found->second.size() < keptWindowEvents)
                    found->second.push_back({WindowEvent::Kind::property, synthetic, e->atom, 0, 0, 0, 0});
                std::free(event);
                continue;
            }
        }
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
        std::fill(std::begin(observers), std::end(observers), nullptr);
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
    watched.clear();
    own = XCB_WINDOW_NONE;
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

void observeEvents(uint8_t type, void (*observer)(const xcb_generic_event_t* event))
{
    std::lock_guard guard(lock);
    if (type < 128) observers[type] = observer;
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

void watchWindow(xcb_window_t window, bool on)
{
    std::lock_guard guard(lock);
    ensureConnected();
    if (!current) return;
    const uint32_t mask = on ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE : 0;
    // Checked, so that events that follow the selection are the only ones kept.
    std::free(xcb_request_check(current, xcb_change_window_attributes_checked(current, window, XCB_CW_EVENT_MASK, &mask)));
    drainQueue();
    if (on) watched[window].clear();
    else watched.erase(window);
}

std::vector<WindowEvent> takeWindowEvents(xcb_window_t window)
{
    std::lock_guard guard(lock);
    ensureConnected();
    const auto found = watched.find(window);
    if (found == watched.end()) return {};
    return std::exchange(found->second, {});
}

xcb_window_t ownWindow()
{
    std::lock_guard guard(lock);
    ensureConnected();
    if (!current || own != XCB_WINDOW_NONE) return own;
    const xcb_window_t window = xcb_generate_id(current);
    // Never mapped, so no window manager manages it; not override-redirect, which window
    // managers would not answer for.
    if (xcb_generic_error_t* error = xcb_request_check(
            current, xcb_create_window_checked(current, 0, window, defaultScreen->root, -1, -1, 1, 1, 0,
                                               XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr))) {
        std::free(error);
        return XCB_WINDOW_NONE;
    }
    own = window;
    return own;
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
