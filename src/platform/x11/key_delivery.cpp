#include "platform/x11/key_delivery.h"

#include "platform/x11/clients.h"
#include "platform/x11/monitors.h"
#include "platform/x11/session.h"

#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <cstdlib>

namespace x11 {

// A client answers a ping by sending it on to the root window for the clients that select
// SubstructureNotify there (GTK) or StructureNotify (Qt). The agent's own connection selects
// nothing on the root, and its other
// services would otherwise see every window's structure events: the answers come on a connection
// of their own, which selects them only while an answer is awaited, so that the server queues
// nothing for it in between.
namespace {
struct Listener {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    ~Listener()
    {
        if (connection) xcb_disconnect(connection);
    }
};
}  // namespace
static uint32_t pingsSent = 0;

// The processor time a process has used, in clock ticks; nothing when it cannot be read.
static std::optional<uint64_t> processorTime(uint32_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    uint64_t user = 0, system = 0;
    // After the name: state, then 10 fields up to utime (the 14th of the line) and stime.
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    if (!(fields >> user >> system)) return std::nullopt;
    return user + system;
}

// How long a client may take to read its keys: until it has done no work (used no processor
// time) for `idle` (any time, when its process is unknown), and at most maxReadTime in all. A busy
// application may need long for a few hundred keys (GTK drawing characters from fallback fonts,
// a large document); one stopped or hung does no work.
class ReadDeadline {
public:
    ReadDeadline(xcb_window_t client, std::chrono::milliseconds idle)
        : idle_(idle), start_(std::chrono::steady_clock::now()), lastWork_(start_)
    {
        if (const auto found = windowPids({client}).front()) {
            pid_ = *found;
            ticks_ = processorTime(*pid_);
        }
    }
    bool passed()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ >= maxReadTime) return true;
        if (pid_ && now - lastCheck_ >= std::chrono::milliseconds(200)) {
            lastCheck_ = now;
            const auto ticks = processorTime(*pid_);
            if (ticks && ticks_ && *ticks != *ticks_) lastWork_ = now;
            ticks_ = ticks;
        }
        return now - lastWork_ >= idle_;
    }

private:
    static constexpr auto maxReadTime = std::chrono::seconds(120);
    std::chrono::milliseconds idle_;
    std::chrono::steady_clock::time_point start_, lastWork_, lastCheck_;
    std::optional<uint32_t> pid_;
    std::optional<uint64_t> ticks_;
};

// The listening connection beside the session's, opened again when it broke.
static Listener* currentListener(Session& session)
{
    Listener& listener = session.state<Listener>();
    if (listener.connection && !xcb_connection_has_error(listener.connection)) return &listener;
    if (listener.connection) xcb_disconnect(listener.connection);
    listener.connection = nullptr;
    const DisplayConnection display = connectDisplay();
    if (!display.connection) return nullptr;
    listener.connection = display.connection;
    listener.root = display.screen->root;
    return &listener;
}

FocusClient focusClient()
{
    xcb_connection_t* c = connection();
    xcb_screen_t* s = screen();
    if (!c || !s) return {};
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t window = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(focus);
    const xcb_atom_t ping = atom("_NET_WM_PING");
    // The focus is on the client window or on a window inside it (GTK focuses a child of its
    // own): the nearest ancestor with protocols or a window-manager state is the client.
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT &&
                        window != s->root;
         ++depth) {
        const std::vector<uint32_t> protocols = readCardinals(window, "WM_PROTOCOLS");
        if (!protocols.empty() || readProperty(window, atom("WM_STATE")))
            return {window, std::find(protocols.begin(), protocols.end(), ping) != protocols.end()};
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        window = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
        std::free(tree);
    }
    return {};
}

bool pingAndWait(xcb_window_t client, std::chrono::milliseconds bound)
{
    const SessionRef live = session();
    if (!live || client == XCB_WINDOW_NONE) return false;
    const Listener* listener = currentListener(*live);
    if (!listener) return false;
    xcb_connection_t* c = live->connection();
    xcb_connection_t* l = listener->connection;
    const xcb_window_t listenerRoot = listener->root;
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked: the selection is in force before the client can answer.
    if (xcb_generic_error_t* error =
            xcb_request_check(l, xcb_change_window_attributes_checked(l, listenerRoot, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        return false;
    }
    while (xcb_generic_event_t* stale = xcb_poll_for_event(l)) std::free(stale);

    // The stamp tells this ping's answer from the answers to the window manager's pings.
    const uint32_t stamp = 0x7d000000u | (++pingsSent & 0xffffffu);
    const xcb_atom_t protocols = live->atom("WM_PROTOCOLS"), ping = live->atom("_NET_WM_PING");
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = client;
    xcb_send_event(c, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    ReadDeadline deadline(client, bound);
    bool answered = false;
    while (!answered && !xcb_connection_has_error(l)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(l)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
                answered = answered || (answer->type == protocols && answer->format == 32 &&
                                        answer->data.data32[0] == ping && answer->data.data32[1] == stamp &&
                                        answer->data.data32[2] == client);
            }
            std::free(event);
        }
        if (answered || deadline.passed()) break;
        pollfd readable{xcb_get_file_descriptor(l), POLLIN, 0};
        ::poll(&readable, 1, 20);
    }
    mask = 0;
    xcb_change_window_attributes(l, listenerRoot, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(l);
    return answered;
}

// The process's state letter (R, S, T, ...); nothing when it cannot be read.
static std::optional<char> processState(const std::string& dir)
{
    std::ifstream file(dir + "/stat");
    std::string stat;
    std::getline(file, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
    return stat[close + 2];
}

// Whether the process sleeps waiting for input: its state and its wait channel, nothing when
// either cannot be read. The channel reads 0 while the process runs, and always where the
// system hides it.
static std::optional<bool> asleepWaiting(uint32_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::optional<char> state = processState(dir);
    if (!state) return std::nullopt;
    if (*state != 'S') return false;
    std::ifstream file(dir + "/wchan");
    std::string wchan;
    std::getline(file, wchan);
    if (wchan.empty() || wchan == "0") {
        // Woken in between, or the channel is hidden.
        if (processState(dir) != 'S') return false;
        return std::nullopt;
    }
    return wchan.find("poll") != std::string::npos || wchan.find("select") != std::string::npos;
}

std::optional<bool> waitUntilAsleep(xcb_window_t client, std::chrono::milliseconds bound)
{
    xcb_connection_t* c = connection();
    if (!c || client == XCB_WINDOW_NONE) return std::nullopt;
    const std::optional<uint32_t> pid = windowPids({client}).front();
    if (!pid) return std::nullopt;
    std::error_code error;
    const auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(*pid) + "/task", error);
    if (error || std::distance(tasks, std::filesystem::directory_iterator()) != 1) return std::nullopt;
    ReadDeadline deadline(client, bound);
    int seen = 0;
    while (!deadline.passed()) {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const std::optional<bool> asleep = asleepWaiting(*pid);
        if (!asleep.has_value()) return seen ? std::optional<bool>(false) : std::nullopt;
        seen = *asleep ? seen + 1 : 0;
        if (seen == 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace x11
