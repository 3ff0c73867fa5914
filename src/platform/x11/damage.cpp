// Changes of what a window or the screen shows, from the DAMAGE extension: the server reports
// drawing as it happens, so nothing is compared and no pixels are read.
#include "platform/changes.h"

#include "platform/events.h"
#include "platform/x11/connection.h"
#include "platform/x11/pending.h"

#include <xcb/damage.h>

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace platform {

struct ChangeWatch {
    xcb_damage_damage_t damage = XCB_NONE;
    uint64_t generation = 0;
    // Events sent before this request (low 16 bits of its sequence number) are older than the
    // watch: the server reports the whole window as damaged when the damage object is created.
    uint16_t since = 0;
    int64_t minArea = 0;   // smaller changes are not reported
    bool changed = false;  // a change arrived that was not reported yet
};

// The watch alive now, so an arriving event finds it; one request at a time has one.
static ChangeWatch* watching = nullptr;
static uint64_t damageReady = 0;  // the connection generation whose DAMAGE version was agreed
static uint8_t damageEvent = 0;   // the response type of DamageNotify on that connection

// The server accepts DAMAGE requests only from a client that agreed on a version first.
static bool startDamage(xcb_connection_t* c)
{
    if (damageReady == x11::generation()) return true;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!extension || !extension->present) return false;
    std::unique_ptr<xcb_damage_query_version_reply_t, decltype(&std::free)> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr),
        &std::free);
    if (!version) return false;
    damageEvent = static_cast<uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
    x11::keepEvents(damageEvent, damageEvent);
    damageReady = x11::generation();
    return true;
}

void ChangeWatchDeleter::operator()(ChangeWatch* watch) const
{
    if (watching == watch) watching = nullptr;
    xcb_connection_t* c = x11::connection();
    if (c && watch->generation == x11::generation()) {
        xcb_damage_destroy(c, watch->damage);
        xcb_flush(c);
    }
    delete watch;
}

ChangeWatchOwner watchChanges(std::optional<uint32_t> window, WatchProblem& problem, int64_t minArea)
{
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* s = x11::screen();
    if (!c || !s) {
        problem = WatchProblem::noDisplay;
        return nullptr;
    }
    if (!startDamage(c)) {
        problem = WatchProblem::unsupported;
        return nullptr;
    }
    ChangeWatchOwner watch(new ChangeWatch);
    watch->generation = x11::generation();
    watch->minArea = minArea;
    watch->damage = xcb_generate_id(c);
    // Bounding-box level: an event each time the box around the damage grows, carrying the box;
    // subtracting it all on each event starts the next box afresh, so a busy window costs about
    // one event per round trip, and a box below minArea (a caret blinking) is told apart.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_damage_create_checked(c, watch->damage, window.value_or(s->root), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX));
    if (error) {
        std::free(error);
        watch->generation = 0;  // nothing to destroy
        problem = xcb_connection_has_error(c) ? WatchProblem::noDisplay : WatchProblem::noWindow;
        return nullptr;
    }
    watch->since = static_cast<uint16_t>(xcb_damage_subtract(c, watch->damage, XCB_NONE, XCB_NONE).sequence);
    xcb_flush(c);
    watching = watch.get();
    return watch;
}

ChangeWait waitForChange(ChangeWatch& watch, double until)
{
    while (true) {
        x11::servePending();
        xcb_connection_t* c = x11::connection();
        if (!c || watch.generation != x11::generation()) return ChangeWait::lost;
        if (watch.changed) {
            watch.changed = false;
            return ChangeWait::changed;
        }
        const double left = until - systemUptime();
        if (left <= 0) return ChangeWait::reached;
        xcb_flush(c);
        pollfd server{xcb_get_file_descriptor(c), POLLIN, 0};
        const int ready = ::poll(&server, 1, static_cast<int>(std::ceil(left * 1000)));
        if (ready < 0 && errno == EINTR) return ChangeWait::interrupted;
    }
}

}  // namespace platform

namespace x11 {

void noteDamage(const xcb_generic_event_t* event)
{
    const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
    platform::ChangeWatch* watch = platform::watching;
    if (!watch || notify->damage != watch->damage) return;
    if (static_cast<uint16_t>(notify->sequence - watch->since) >= 0x8000) return;
    if (int64_t{notify->area.width} * notify->area.height >= watch->minArea) watch->changed = true;
    xcb_connection_t* c = connection();
    if (!c) return;
    xcb_damage_subtract(c, watch->damage, XCB_NONE, XCB_NONE);
    xcb_flush(c);
}

bool isDamageEvent(const xcb_generic_event_t* event)
{
    return platform::damageReady == generation() && platform::damageEvent != 0 &&
           (event->response_type & 0x7f) == platform::damageEvent;
}

}  // namespace x11
