// The clipboard on X: the CLIPBOARD selection. Setting it makes a small unmapped window of the
// agent's the selection owner, which then answers every paste with the text (converted on the
// fly, in pieces through INCR when it exceeds the server's request size); reading it asks the
// owner to convert it to UTF8_STRING (else STRING) onto a property of that window. Written by
// hand because the selection protocol is a conversation of events that only the owner's event
// handling can hold, and no library packaged for xcb does it.
#include "platform/clipboard.h"

#include "platform/input.h"
#include "platform/x11/failures.h"
#include "platform/x11/pending.h"
#include "platform/x11/session.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace x11 {

// A paste larger than one request, sent in pieces as the requestor deletes each one.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::string data;
    size_t sent = 0;
    double started = 0;
};

static xcb_window_t selectionWindow = XCB_NONE;
// The session the selection window lives on: the ownership and the pastes in progress go with it.
static std::weak_ptr<Session> windowSession;
static bool owning = false;
static xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
static std::string offered;  // the text on the clipboard while this process owns it
static std::vector<Transfer> transfers;
// Events addressed to the selection window (conversions answered, its properties changed),
// for the request that waits on them.
static std::deque<xcb_generic_event_t> inbox;

static constexpr size_t inboxLimit = 64;
static constexpr size_t transferLimit = 16;
static constexpr double transferLifetime = 30;  // seconds a requestor may take over a paste
static constexpr double answerBound = 2;        // seconds an owner may take per reply

// Clipboard text is overwritten before its memory is given back.
static void wipe(std::string& text)
{
    explicit_bzero(text.data(), text.size());
    text.clear();
    text.shrink_to_fit();
}

static void dropTransfer(size_t index)
{
    wipe(transfers[index].data);
    transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(index));
}

static void lose()
{
    owning = false;
    wipe(offered);
}

// The largest piece one property change can carry without the BIG-REQUESTS extension.
static size_t pieceLimit(xcb_connection_t* c)
{
    return static_cast<size_t>(xcb_get_setup(c)->maximum_request_length) * 4 - 256;
}

// STRING is Latin-1: characters beyond it become '?'.
static std::string latin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length == 2 && i + 1 < text.size()) {
            const unsigned point = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            out.push_back(point < 0x100 ? static_cast<char>(point) : '?');
        } else {
            out.push_back(length == 1 && lead < 0x80 ? static_cast<char>(lead) : '?');
        }
        i += length;
    }
    return out;
}

static std::string fromLatin1(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// Whether the selection window lives on the session.
static bool onWindowSession(const SessionRef& session)
{
    return session && windowSession.lock() == session;
}

// The agent's selection window on the session, created on first use.
static xcb_window_t ensureWindow(const SessionRef& session)
{
    if (selectionWindow != XCB_NONE && onWindowSession(session)) return selectionWindow;
    xcb_connection_t* c = session->connection();
    // A new connection: whatever the old one owned went with it.
    lose();
    while (!transfers.empty()) dropTransfer(0);
    inbox.clear();
    selectionWindow = XCB_NONE;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_create_window_checked(c, 0, window, session->screen()->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                     XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values));
    if (error) {
        std::free(error);
        return XCB_NONE;
    }
    session->route(Service::selection, XCB_PROPERTY_NOTIFY, XCB_SELECTION_NOTIFY);
    selectionWindow = window;
    windowSession = session;
    return window;
}

static void sendData(xcb_connection_t* c, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                     std::string data)
{
    if (data.size() <= pieceLimit(c)) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            static_cast<uint32_t>(data.size()), data.data());
        wipe(data);
        return;
    }
    // The requestor deletes the INCR property to ask for the first piece, and each piece to ask
    // for the next; its property changes are seen only once this client selects them.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
    const uint32_t size = static_cast<uint32_t>(data.size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom("INCR"), 32, 1, &size);
    for (size_t i = 0; i < transfers.size(); ++i)
        if (transfers[i].requestor == requestor && transfers[i].property == property) dropTransfer(i--);
    if (transfers.size() >= transferLimit) dropTransfer(0);
    transfers.push_back({requestor, property, type, std::move(data), 0, platform::systemUptime()});
}

// Puts the offered text on the requestor's property as the target asks; false for a target
// this owner does not offer.
static bool convert(xcb_connection_t* c, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    if (target == atom("TARGETS")) {
        const xcb_atom_t targets[] = {atom("TARGETS"), atom("TIMESTAMP"), atom("MULTIPLE"), atom("UTF8_STRING"),
                                      XCB_ATOM_STRING};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, 5, targets);
        return true;
    }
    if (target == atom("TIMESTAMP")) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownedSince);
        return true;
    }
    if (target == atom("UTF8_STRING")) {
        sendData(c, requestor, property, target, offered);
        return true;
    }
    if (target == XCB_ATOM_STRING) {
        sendData(c, requestor, property, target, latin1(offered));
        return true;
    }
    if (target == atom("MULTIPLE")) {
        // The property lists (target, property) pairs; a pair that fails gets None as property.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pairs(
            xcb_get_property_reply(c, xcb_get_property(c, 0, requestor, property, atom("ATOM_PAIR"), 0, 1024), nullptr),
            &std::free);
        if (!pairs || pairs->format != 32) return false;
        const int count = xcb_get_property_value_length(pairs.get()) / 4;
        std::vector<xcb_atom_t> list(static_cast<const xcb_atom_t*>(xcb_get_property_value(pairs.get())),
                                     static_cast<const xcb_atom_t*>(xcb_get_property_value(pairs.get())) + count);
        for (size_t i = 0; i + 1 < list.size(); i += 2)
            if (list[i] == atom("MULTIPLE") || !convert(c, requestor, list[i], list[i + 1])) list[i + 1] = XCB_NONE;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom("ATOM_PAIR"), 32,
                            static_cast<uint32_t>(list.size()), list.data());
        return true;
    }
    return false;
}

static void answerRequest(xcb_connection_t* c, const xcb_selection_request_event_t& request)
{
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const bool current = request.time == XCB_CURRENT_TIME || request.time >= ownedSince;
    const bool converted = owning && current && request.owner == selectionWindow &&
                           request.selection == atom("CLIPBOARD") && convert(c, request.requestor, request.target, property);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = converted ? property : XCB_NONE;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

// The requestor deleted the last piece of a paste: the next one, or the empty end mark.
static void continueTransfer(xcb_connection_t* c, const xcb_property_notify_event_t& change)
{
    for (size_t i = 0; i < transfers.size(); ++i) {
        Transfer& transfer = transfers[i];
        if (transfer.requestor != change.window || transfer.property != change.atom) continue;
        const size_t piece = std::min(pieceLimit(c), transfer.data.size() - transfer.sent);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                            static_cast<uint32_t>(piece), transfer.data.data() + transfer.sent);
        xcb_flush(c);
        if (piece == 0) dropTransfer(i);
        else transfer.sent += piece;
        return;
    }
}

void handleSelectionEvent(const SessionRef& session, const xcb_generic_event_t* event)
{
    if (!onWindowSession(session)) return;
    xcb_connection_t* c = session->connection();
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        answerRequest(c, *reinterpret_cast<const xcb_selection_request_event_t*>(event));
        return;
    case XCB_SELECTION_CLEAR: {
        const auto& clear = *reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        if (clear.owner == selectionWindow && clear.selection == atom("CLIPBOARD")) lose();
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto& change = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change.window != selectionWindow) {
            if (change.state == XCB_PROPERTY_DELETE) continueTransfer(c, change);
            return;
        }
        break;
    }
    case XCB_SELECTION_NOTIFY:
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor != selectionWindow) return;
        break;
    default: return;
    }
    if (inbox.size() >= inboxLimit) inbox.pop_front();
    inbox.push_back(*event);
}

void servePending()
{
    if (const SessionRef live = session()) {
        while (xcb_generic_event_t* event = live->take(Service::damage)) {
            noteDamage(*live, event);
            std::free(event);
        }
        while (xcb_generic_event_t* event = live->take(Service::selection)) {
            handleSelectionEvent(live, event);
            std::free(event);
        }
    }
    const double now = platform::systemUptime();
    for (size_t i = 0; i < transfers.size(); ++i)
        if (now - transfers[i].started > transferLifetime) dropTransfer(i--);
}

// Serves events until one addressed to the selection window matches, or the bound passes.
static std::optional<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t&)>& match,
                                                  double seconds)
{
    const double until = platform::systemUptime() + seconds;
    while (true) {
        servePending();
        for (auto it = inbox.begin(); it != inbox.end(); ++it)
            if (match(*it)) {
                const xcb_generic_event_t found = *it;
                inbox.erase(it);
                return found;
            }
        const SessionRef live = session();
        if (!onWindowSession(live)) return std::nullopt;
        const double left = until - platform::systemUptime();
        if (left <= 0) return std::nullopt;
        const auto bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(left));
        live->waitForEvents(std::chrono::steady_clock::now() + bound);
    }
}

// A server timestamp for taking the selection: the time of a change to a property of our own.
static xcb_timestamp_t serverTime(xcb_connection_t* c)
{
    const xcb_atom_t property = atom("DESKHAND_TIME");
    xcb_change_property(c, XCB_PROP_MODE_APPEND, selectionWindow, property, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    const auto change = waitFor(
        [&](const xcb_generic_event_t& e) {
            const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
            return (e.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p.atom == property;
        },
        answerBound);
    return change ? reinterpret_cast<const xcb_property_notify_event_t&>(*change).time : XCB_CURRENT_TIME;
}

static xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection)
{
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    return reply ? reply->owner : XCB_NONE;
}

// The property the owner converted onto, deleted once read.
static std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> takeProperty(xcb_connection_t* c,
                                                                                     xcb_atom_t property)
{
    return {xcb_get_property_reply(c, xcb_get_property(c, 1, selectionWindow, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x3fffffff),
                                   nullptr),
            &std::free};
}

enum class Received { text, refused, noAnswer };

// Asks the owner for the clipboard as the target; the text arrives whole or in INCR pieces.
static Received receive(xcb_connection_t* c, xcb_atom_t target, std::string& text)
{
    const xcb_atom_t property = atom("DESKHAND_CLIPBOARD"), clipboard = atom("CLIPBOARD");
    inbox.clear();
    xcb_delete_property(c, selectionWindow, property);
    xcb_convert_selection(c, selectionWindow, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const auto answer = waitFor(
        [&](const xcb_generic_event_t& e) {
            const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
            return (e.response_type & 0x7f) == XCB_SELECTION_NOTIFY && n.selection == clipboard && n.target == target;
        },
        answerBound);
    if (!answer) return Received::noAnswer;
    if (reinterpret_cast<const xcb_selection_notify_event_t&>(*answer).property == XCB_NONE) return Received::refused;
    // Changes to the property so far announced the answer itself; pieces come after the delete.
    inbox.clear();
    auto value = takeProperty(c, property);
    if (!value) return Received::noAnswer;
    if (value->type != atom("INCR")) {
        if (value->format != 8) return Received::refused;
        text.assign(static_cast<const char*>(xcb_get_property_value(value.get())),
                    static_cast<size_t>(xcb_get_property_value_length(value.get())));
        explicit_bzero(xcb_get_property_value(value.get()), static_cast<size_t>(xcb_get_property_value_length(value.get())));
        return Received::text;
    }
    while (true) {
        const auto piece = waitFor(
            [&](const xcb_generic_event_t& e) {
                const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return (e.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p.atom == property &&
                       p.state == XCB_PROPERTY_NEW_VALUE;
            },
            answerBound);
        if (!piece) {
            wipe(text);
            return Received::noAnswer;
        }
        value = takeProperty(c, property);
        if (!value) {
            wipe(text);
            return Received::noAnswer;
        }
        const auto length = static_cast<size_t>(xcb_get_property_value_length(value.get()));
        if (length == 0) return Received::text;
        text.append(static_cast<const char*>(xcb_get_property_value(value.get())), length);
        explicit_bzero(xcb_get_property_value(value.get()), length);
    }
}

}  // namespace x11

namespace platform {

Result<std::string> readClipboardText()
{
    const x11::SessionRef session = x11::session();
    if (!session || !x11::ensureWindow(session)) return x11::noDisplay();
    xcb_connection_t* c = session->connection();
    x11::servePending();
    const xcb_window_t owner = x11::selectionOwner(c, x11::atom("CLIPBOARD"));
    if (owner == XCB_NONE) return std::string();
    if (x11::owning && owner == x11::selectionWindow) return x11::offered;
    for (const xcb_atom_t target : {x11::atom("UTF8_STRING"), xcb_atom_t{XCB_ATOM_STRING}}) {
        std::string text;
        switch (x11::receive(c, target, text)) {
        case x11::Received::text:
            if (target == XCB_ATOM_STRING) {
                std::string converted = x11::fromLatin1(text);
                x11::wipe(text);
                return converted;
            }
            return text;
        case x11::Received::refused: continue;
        case x11::Received::noAnswer:
            if (xcb_connection_has_error(c)) return x11::noDisplay();
            return failure(Fault::timedOut, "clipboard owner did not answer");
        }
    }
    return std::string();
}

Status writeClipboardText(const std::string& text)
{
    const x11::SessionRef session = x11::session();
    if (!session || !x11::ensureWindow(session)) return x11::noDisplay();
    xcb_connection_t* c = session->connection();
    const xcb_timestamp_t time = x11::serverTime(c);
    const xcb_atom_t clipboard = x11::atom("CLIPBOARD");
    xcb_set_selection_owner(c, x11::selectionWindow, clipboard, time);
    if (x11::selectionOwner(c, clipboard) != x11::selectionWindow) {
        if (xcb_connection_has_error(c)) return x11::noDisplay();
        return failure(Fault::refused, "clipboard not taken");
    }
    x11::wipe(x11::offered);
    x11::offered = text;
    x11::owning = true;
    x11::ownedSince = time;
    return {};
}

void handOverClipboard()
{
    const x11::SessionRef session = x11::session();
    if (!session || !x11::owning || !x11::onWindowSession(session)) return;
    xcb_connection_t* c = session->connection();
    const xcb_atom_t manager = x11::atom("CLIPBOARD_MANAGER");
    if (x11::selectionOwner(c, manager) == XCB_NONE) return;
    // The targets worth keeping; the keeper asks for each while this process waits.
    const xcb_atom_t property = x11::atom("DESKHAND_SAVE"), saveTargets = x11::atom("SAVE_TARGETS");
    const xcb_atom_t keep[] = {x11::atom("UTF8_STRING"), XCB_ATOM_STRING};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, x11::selectionWindow, property, XCB_ATOM_ATOM, 32, 2, keep);
    xcb_convert_selection(c, x11::selectionWindow, manager, saveTargets, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    x11::waitFor(
        [&](const xcb_generic_event_t& e) {
            const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
            return (e.response_type & 0x7f) == XCB_SELECTION_NOTIFY && n.selection == manager && n.target == saveTargets;
        },
        3 * x11::answerBound);
    x11::lose();
}

int pendingEventsDescriptor()
{
    if (!x11::owning && x11::transfers.empty()) return -1;
    const x11::SessionRef session = x11::session();
    if (!x11::onWindowSession(session)) return -1;
    return xcb_get_file_descriptor(session->connection());
}

void servePendingEvents()
{
    // Called between requests: the calls of the last one have all returned.
    x11::releaseSessions();
    if (!x11::owning && x11::transfers.empty()) return;
    const x11::SessionRef session = x11::session();
    if (!x11::onWindowSession(session)) {
        // The connection that owned the clipboard is gone, and the ownership with it.
        x11::lose();
        while (!x11::transfers.empty()) x11::dropTransfer(0);
        return;
    }
    x11::servePending();
    xcb_flush(session->connection());
}

}  // namespace platform
