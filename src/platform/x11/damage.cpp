// Changes of what a window or the screen shows, from the DAMAGE extension: the server reports
// drawing as it happens, so nothing is compared and no pixels are read.
#include "platform/changes.h"

#include "platform/input.h"
#include "platform/x11/failures.h"
#include "platform/x11/pending.h"
#include "platform/x11/session.h"

#include <xcb/damage.h>

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace platform {

struct ChangeWatch {
    // The connection the damage object lives on, held while the watch lives.
    x11::SessionRef session;
    xcb_damage_damage_t damage = XCB_NONE;
    // Events sent before this request (low 16 bits of its sequence number) are older than the
    // watch: the server reports the whole window as damaged when the damage object is created.
    uint16_t since = 0;
    int64_t minArea = 0;   // smaller changes are not reported
    bool changed = false;  // a change arrived that was not reported yet
};

// The watch alive now, so an arriving event finds it; one request at a time has one.
static ChangeWatch* watching = nullptr;

// Whether the session agreed on a DAMAGE version, and has its events routed to this service.
namespace {
struct DamageStart {
    bool agreed = false;
};
}  // namespace

// The server accepts DAMAGE requests only from a client that agreed on a version first.
static bool startDamage(x11::Session& session)
{
    bool& agreed = session.state<DamageStart>().agreed;
    if (agreed) return true;
    xcb_connection_t* c = session.connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!extension || !extension->present) return false;
    std::unique_ptr<xcb_damage_query_version_reply_t, decltype(&std::free)> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr),
        &std::free);
    if (!version) return false;
    const auto notify = static_cast<uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
    session.route(x11::Service::damage, notify, notify);
    agreed = true;
    return true;
}

void ChangeWatchDeleter::operator()(ChangeWatch* watch) const
{
    if (watching == watch) watching = nullptr;
    // A damage object on a connection that broke went with it.
    if (watch->session && watch->damage != XCB_NONE && !xcb_connection_has_error(watch->session->connection())) {
        xcb_damage_destroy(watch->session->connection(), watch->damage);
        xcb_flush(watch->session->connection());
    }
    delete watch;
}

Result<ChangeWatchOwner> watchChanges(std::optional<uint32_t> window, int64_t minArea)
{
    const x11::SessionRef session = x11::session();
    if (!session) return x11::noDisplay();
    xcb_connection_t* c = session->connection();
    xcb_screen_t* s = session->screen();
    if (!startDamage(*session)) return failure(Fault::unsupported, "not supported on this platform");
    ChangeWatchOwner watch(new ChangeWatch);
    watch->session = session;
    watch->minArea = minArea;
    watch->damage = xcb_generate_id(c);
    // Bounding-box level: an event each time the box around the damage grows, carrying the box;
    // subtracting it all on each event starts the next box afresh, so a busy window costs about
    // one event per round trip, and a box below minArea (a caret blinking) is told apart.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_damage_create_checked(c, watch->damage, window.value_or(s->root), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX));
    if (error) {
        std::free(error);
        watch->damage = XCB_NONE;  // nothing to destroy
        if (xcb_connection_has_error(c)) return x11::noDisplay();
        return failure(Fault::gone, "no window");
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
        if (x11::session() != watch.session) return ChangeWait::lost;
        xcb_connection_t* c = watch.session->connection();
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

void noteDamage(const Session& session, const xcb_generic_event_t* event)
{
    const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
    platform::ChangeWatch* watch = platform::watching;
    if (!watch || watch->session.get() != &session || notify->damage != watch->damage) return;
    if (static_cast<uint16_t>(notify->sequence - watch->since) >= 0x8000) return;
    if (int64_t{notify->area.width} * notify->area.height >= watch->minArea) watch->changed = true;
    xcb_connection_t* c = watch->session->connection();
    xcb_damage_subtract(c, watch->damage, XCB_NONE, XCB_NONE);
    xcb_flush(c);
}

}  // namespace x11
