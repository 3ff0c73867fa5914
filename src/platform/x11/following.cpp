#include "platform/x11/following.h"

#include "platform/screens.h"
#include "platform/x11/session.h"

#include <xcb/randr.h>
#include <xcb/xinput.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace x11 {

namespace {

// Counted by the connection's event reader, on whichever thread reads.
std::atomic<uint64_t> motions{0};
std::atomic<uint64_t> layoutChanges{0};
// Of the followed connection; set before its events are observed.
std::atomic<uint8_t> inputOpcode{0};
std::atomic<xcb_window_t> followedRoot{XCB_WINDOW_NONE};

std::mutex lock;
std::weak_ptr<Session> followedSession;
bool following = false;
std::weak_ptr<Session> monitorsSession;
uint64_t monitorsChanges = 0;
std::vector<Monitor> monitorsKnown;

void countMotion(const xcb_generic_event_t* event)
{
    const auto* e = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (e->extension == inputOpcode && (e->event_type == XCB_INPUT_RAW_MOTION || e->event_type == XCB_INPUT_MOTION))
        motions.fetch_add(1);
}

// A ConfigureNotify of the root (its size, or RandR's monitors, changed), or RandR's own notice.
void countLayoutChange(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY &&
        reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window != followedRoot)
        return;
    layoutChanges.fetch_add(1);
}

}  // namespace

bool followPointer()
{
    std::lock_guard guard(lock);
    xcb_connection_t* c = connection();
    xcb_screen_t* s = screen();
    if (!c || !s) return false;
    if (followedSession.lock() == session()) return following;
    followedSession = session();
    following = false;
    // Root changes first: the monitors are read again at once whatever follows.
    layoutChanges.fetch_add(1);
    followedRoot = s->root;
    observeEvents(XCB_CONFIGURE_NOTIFY, countLayoutChange);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, s->root), nullptr);
    if (!attributes) return false;
    // Added to whatever else the agent selected on the root.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(attributes);
    xcb_change_window_attributes(c, s->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        observeEvents(static_cast<uint8_t>(randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY), countLayoutChange);
        xcb_randr_select_input(c, s->root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    }

    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    if (!input || !input->present) return false;
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    // From 2.1 on, raw events reach every client that selected them, grabs or not.
    const bool recent = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!recent) return false;
    inputOpcode = input->major_opcode;
    observeEvents(XCB_GE_GENERIC, countMotion);
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } selection{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_generic_error_t* error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, s->root, 1, &selection.head));
    std::free(error);
    following = error == nullptr;
    return following;
}

uint64_t pointerMotions()
{
    return motions.load();
}

std::vector<Monitor> knownMonitors()
{
    const bool followed = followPointer();
    std::lock_guard guard(lock);
    const uint64_t changes = layoutChanges.load();
    if (!followed || monitorsKnown.empty() || monitorsSession.lock() != session() || monitorsChanges != changes) {
        // Counted before the answer is read: a change that comes with it is read again next time.
        monitorsKnown = monitors();
        monitorsSession = session();
        monitorsChanges = changes;
    }
    return monitorsKnown;
}

}  // namespace x11

namespace platform {

// The frames from the monitors the agent knows of; the visible areas, which take a reading of
// every panel's reservation, are left to screens().
std::vector<Rect> screenFrames()
{
    const std::vector<x11::Monitor> monitors = x11::knownMonitors();
    std::vector<Rect> frames;
    if (monitors.empty()) return frames;
    const x11::Monitor& primary = monitors.front();
    for (const x11::Monitor& m : monitors) {
        frames.push_back({double(m.x) - primary.x, double(m.y) - primary.y, double(m.width), double(m.height)});
    }
    return frames;
}

}  // namespace platform
