// Elements on X11: AT-SPI2, the accessibility service of GTK, Qt, Firefox and LibreOffice, spoken
// over its own D-Bus bus through sd-bus.
//
// A window from the window list is matched to its application on that bus by process id, then to
// one of the application's top-level elements by frame and title. Every question costs the
// application a turn of its main loop (tens of microseconds when they queue, a quarter of a
// millisecond or more asked one at a time), so a snapshot
// asks as few as it can: the application's own list of its elements (the Cache interface) gives
// name, role, description, states, interfaces and children of most of them in one call; what it
// leaves out (the children of GTK's lists and tables, everything of Qt, which keeps no list) is
// walked. Rectangles, actions and values, which the list lacks, are asked only of the elements
// that can have them, every question sent as soon as it can be and the replies read as they
// come, so the wait is paid once per level of the tree instead of once per question.
#include "platform/elements.h"

#include "platform/x11/session.h"
#include "platform/x11/sd_bus_library.h"
#include "platform/x11/element_events.h"
#include "platform/x11/monitors.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace x11 {

using platform::Fault;
using platform::failure;
using Clock = std::chrono::steady_clock;

static const char* const accessibleInterface = "org.a11y.atspi.Accessible";
static const char* const propertiesInterface = "org.freedesktop.DBus.Properties";

static const char* const noBus =
    "no accessibility bus answers: start a D-Bus session bus (dbus-daemon --session, its address in "
    "DBUS_SESSION_BUS_ADDRESS) and the accessibility bus (/usr/libexec/at-spi-bus-launcher), then the "
    "applications, without NO_AT_BRIDGE (Qt applications with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)";

// Names of the AT-SPI roles, by number (the numbering is part of the bus protocol).
static const char* const roleNames[] = {
    "invalid", "accelerator label", "alert", "animation", "arrow", "calendar", "canvas", "check box",
    "check menu item", "color chooser", "column header", "combo box", "date editor", "desktop icon",
    "desktop frame", "dial", "dialog", "directory pane", "drawing area", "file chooser", "filler",
    "focus traversable", "font chooser", "frame", "glass pane", "html container", "icon", "image",
    "internal frame", "label", "layered pane", "list", "list item", "menu", "menu bar", "menu item",
    "option pane", "page tab", "page tab list", "panel", "password text", "popup menu", "progress bar",
    "push button", "radio button", "radio menu item", "root pane", "row header", "scroll bar",
    "scroll pane", "separator", "slider", "spin button", "split pane", "status bar", "table",
    "table cell", "table column header", "table row header", "tearoff menu item", "terminal", "text",
    "toggle button", "tool bar", "tool tip", "tree", "tree table", "unknown", "viewport", "window",
    "extended", "header", "footer", "paragraph", "ruler", "application", "autocomplete", "editbar",
    "embedded", "entry", "chart", "caption", "document frame", "heading", "page", "section",
    "redundant object", "form", "link", "input method window", "table row", "tree item",
    "document spreadsheet", "document presentation", "document text", "document web", "document email",
    "comment", "list box", "grouping", "image map", "notification", "info bar", "level bar", "title bar",
    "block quote", "audio", "video", "definition", "article", "landmark", "log", "marquee", "math",
    "rating", "timer", "static", "math fraction", "math root", "subscript", "superscript",
    "description list", "description term", "description value", "footnote", "content deletion",
    "content insertion", "mark", "suggestion", "push button menu"};

// AT-SPI state bits used here.
enum StateBit : unsigned {
    stateActive = 1, stateChecked = 4, stateCollapsed = 5, stateDefunct = 6, stateEditable = 7, stateEnabled = 8,
    stateExpandable = 9, stateExpanded = 10, stateFocusable = 11, stateFocused = 12, stateModal = 16,
    stateMultiLine = 17, stateManagesDescendants = 31, statePressed = 20, stateSelectable = 22, stateSelected = 23, stateSensitive = 24,
    stateShowing = 25, stateVisible = 30, stateIndeterminate = 32, stateReadOnly = 43,
};

// The shared word of each AT-SPI role; roles not listed keep their own name.
static const std::map<std::string, std::string, std::less<>> sharedRoles = {
    {"frame", "window"}, {"window", "window"}, {"dialog", "dialog"}, {"alert", "dialog"},
    {"file chooser", "dialog"}, {"color chooser", "dialog"}, {"font chooser", "dialog"},
    {"push button", "button"}, {"push button menu", "button"}, {"toggle button", "toggle button"},
    {"check box", "check box"}, {"radio button", "radio button"}, {"entry", "text field"},
    {"password text", "text field"}, {"spin button", "spin button"}, {"editbar", "text field"},
    {"menu", "menu"}, {"popup menu", "menu"}, {"menu bar", "menu bar"}, {"menu item", "menu item"},
    {"check menu item", "menu item"}, {"radio menu item", "menu item"}, {"tearoff menu item", "menu item"},
    {"list", "list"}, {"list box", "list"}, {"list item", "list item"}, {"page tab", "tab"},
    {"page tab list", "tab list"}, {"slider", "slider"}, {"combo box", "combo box"}, {"link", "link"},
    {"label", "label"}, {"static", "label"}, {"caption", "label"}, {"accelerator label", "label"},
    {"image", "image"}, {"icon", "image"}, {"panel", "group"}, {"filler", "group"}, {"section", "group"},
    {"grouping", "group"}, {"form", "group"}, {"viewport", "group"}, {"scroll pane", "group"},
    {"split pane", "group"}, {"layered pane", "group"}, {"root pane", "group"}, {"glass pane", "group"},
    {"option pane", "group"}, {"internal frame", "group"}, {"html container", "group"},
    {"tool bar", "toolbar"}, {"status bar", "status bar"}, {"scroll bar", "scroll bar"},
    {"progress bar", "progress bar"}, {"level bar", "progress bar"}, {"tool tip", "tooltip"},
    {"table", "table"}, {"tree table", "table"}, {"tree", "tree"}, {"table cell", "cell"},
    {"table row", "row"}, {"tree item", "tree item"}, {"column header", "column header"},
    {"table column header", "column header"}, {"row header", "row header"}, {"table row header", "row header"},
    {"document frame", "document"}, {"document web", "document"}, {"document text", "document"},
    {"document spreadsheet", "document"}, {"document presentation", "document"}, {"document email", "document"},
    {"heading", "heading"}, {"paragraph", "paragraph"}, {"separator", "separator"}, {"application", "application"},
};

// One element as the bus knows it: its application's bus name and its object path.
struct ObjectId {
    std::string bus;
    std::string path;
    // What turns its extents into root coordinates: GTK 4 reports them relative to its window.
    int32_t dx = 0, dy = 0;
};

// The events the agent listens for: every change of an element and of a window.
static const char* const listenedEvents[] = {"object:", "window:"};

// A call awaiting its reply.
enum class Ask {
    properties, name, description, childCount, role, state, interfaces, children, extents, actions, actionName,
    firstActionName, textLength, text, value, pid,
    toolkit, version, parent, index, registration, none
};

struct Node {
    ObjectId id;
    long parent = -1;
    int depth = 0;
    bool answered = false;  // its properties came back: it exists
    bool gone = false;      // a reply said it does not exist
    bool childrenFailed = false;
    std::string name, description;
    int32_t childCount = 0;
    uint32_t role = 0;
    bool roleKnown = false, interfacesKnown = false, statesKnown = false;
    std::array<uint32_t, 2> states{};
    std::vector<std::string> interfaces;
    std::vector<std::string> actionNames;
    std::array<int32_t, 4> extents{INT_MIN, INT_MIN, 0, 0};
    std::optional<std::string> value;
    std::vector<long> children;
    std::vector<ObjectId> childIds;  // as the children call listed them
    std::optional<ObjectId> parentId;  // read only for a single element
    bool placed = false;             // whether it may be on the screen is decided
    bool offScreen = false;          // it or an element above it says it is neither visible nor showing
    std::vector<long> unplaced;      // children whose place waits for this element's
    bool childrenWanted = false;     // its children wait until its place is known
    int32_t indexInParent = -1;
    uint32_t pid = 0;                // applications: the process on the bus
    std::string toolkit, version;    // applications
};

// What an application's own list of its elements (the Cache interface) says of one element.
struct CachedItem {
    std::string path;
    std::string parent;
    int32_t index = -1;  // among its parent's children
    int32_t childCount = 0;
    uint32_t role = 0;
    std::array<uint32_t, 2> states{};
    std::vector<std::string> interfaces;
    std::string name, description;
};

// One application's list: its elements by path.
struct ItemCache {
    std::string application;  // bus name
    std::map<std::string, CachedItem, std::less<>> items;
    std::map<std::string, std::vector<const CachedItem*>, std::less<>> childrenOf;  // by parent, in the list's order
};

// A whole-window snapshot with what shows whether it still holds.
struct KeptTree {
    uint32_t window = 0;
    std::array<int32_t, 4> client{};  // the window's rectangle then
    platform::Point origin;           // the primary screen's top-left then
    std::string application;          // bus name
    ObjectId frame;                   // the window's element
    uint64_t events = 0;              // how many events the application had sent before it began
    platform::ElementTree tree;
    std::unordered_map<std::string, KeptElement> elements;  // by path, those of the application
};

// The connection to the accessibility bus and what the calls share. One at a time: every entry
// point holds the lock.
struct Bus {
    const SdBusLibrary* lib = nullptr;
    sd_bus* connection = nullptr;
    // References handed out: the text "e<N>" names objects[N - 1] for the life of the connection.
    std::map<std::pair<std::string, std::string>, size_t> refs;
    std::vector<ObjectId> objects;
    bool eventsRegistered = false;
    // Applications whose bridge cannot answer for all of an element's properties at once (Qt 5's
    // ends the application), by bus name: their elements are asked one property at a time.
    std::set<std::string, std::less<>> oneByOne;
    // Applications whose bridge names no action in its list of them (Firefox's lists each as ";;")
    // and whose elements offer one action at most that a shared word names, by bus name: a walk
    // asks for the first action's name alone, one question where the list and the name were two.
    std::set<std::string, std::less<>> firstActionOnly;
    // Whole-window snapshots kept for the next request, the most recently made last.
    std::vector<struct KeptTree> kept;
    // The application a wait for a change watches, and whether it has sent anything since.
    std::string watched;
    bool watchedSent = false;
};

// Never destroyed: the thread that reads the connection between requests outlives main().
static std::mutex& busLock = *new std::mutex;
static Bus& bus = *new Bus;

// The events each application (by bus name) has sent, taken as they are read, under a lock of
// their own: a snapshot kept of a window holds while its application has sent
// none since the snapshot began that changes what the snapshot holds. Only the applications of
// kept snapshots, and of the one being read, are followed.
struct EventLog {
    struct Sender {
        uint64_t sent = 0;
        std::deque<Event> recent;  // the last of them, the latest last
    };
    std::mutex lock;
    std::map<std::string, Sender, std::less<>> senders;
};
static EventLog& events = *new EventLog;
// The most events remembered of an application; a snapshot older than them is read again.
static constexpr size_t mostRememberedEvents = 4096;

// Follows the events of these applications from now on, and forgets those of any other.
static void followEventsOf(const std::set<std::string>& applications)
{
    std::lock_guard<std::mutex> hold(events.lock);
    std::erase_if(events.senders, [&](const auto& sender) { return !applications.count(sender.first); });
    for (const std::string& application : applications) events.senders.try_emplace(application);
}

static uint64_t eventsSentBy(const std::string& application)
{
    std::lock_guard<std::mutex> hold(events.lock);
    const auto at = events.senders.find(application);
    return at == events.senders.end() ? 0 : at->second.sent;
}

// The events the application has sent since it had sent `since`; none when some were forgotten
// or it was not followed all along.
static std::optional<std::vector<Event>> eventsSince(const std::string& application, uint64_t since)
{
    std::lock_guard<std::mutex> hold(events.lock);
    const auto at = events.senders.find(application);
    if (at == events.senders.end()) return std::nullopt;
    const EventLog::Sender& sender = at->second;
    if (sender.sent < since || sender.sent - since > sender.recent.size()) return std::nullopt;
    return std::vector<Event>(sender.recent.end() - long(sender.sent - since), sender.recent.end());
}

// The most references kept; beyond it the table starts again and older references go stale.
static constexpr size_t mostReferences = 1000000;
// The most elements one snapshot reads.
static constexpr size_t mostElements = 50000;
// The longest value read of a text; a document's whole text is not an element's value.
static constexpr int mostValueCharacters = 65536;
// The most calls a walk has sent and not yet seen answered.
static constexpr long mostInFlight = 256;
// How long a single call may go unanswered.
static constexpr int callTimeoutMs = 5000;

static std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

static bool hasState(const Node& node, unsigned bit)
{
    return bit < 64 && (node.states[bit / 32] >> (bit % 32)) & 1u;
}

static std::string roleName(const Node& node);

// Roles whose elements are not asked for actions in a walk: containers and text that toolkits
// give no action of their own (GTK 4 lists its window's and clipboard's actions on them).
static bool passive(const std::string& role)
{
    static const std::set<std::string, std::less<>> roles = {
        "filler", "panel", "scroll pane", "viewport", "separator", "label", "image", "icon", "static",
        "layered pane", "root pane", "glass pane", "split pane", "status bar", "scroll bar", "tool bar",
        "redundant object", "frame", "window", "application", "menu bar", "page tab list", "tool tip"};
    return roles.count(role) > 0;
}

// The element's interfaces as it listed them; in a walk, which does not ask, what its role and
// states imply.
static bool hasInterface(const Node& node, const char* name)
{
    if (node.interfacesKnown)
        return std::find(node.interfaces.begin(), node.interfaces.end(), name) != node.interfaces.end();
    const std::string_view interface = name;
    const std::string role = roleName(node);
    if (interface == "org.a11y.atspi.Component") return node.extents[0] != INT_MIN || node.extents[2] > 0;
    if (interface == "org.a11y.atspi.EditableText") return (node.states[0] >> 7) & 1u;
    if (interface == "org.a11y.atspi.Value")
        return role == "slider" || role == "spin button" || role == "dial" || role == "scroll bar";
    if (interface == "org.a11y.atspi.Selection")
        return role == "list" || role == "list box" || role == "menu" || role == "menu bar" || role == "popup menu" ||
               role == "page tab list" || role == "combo box" || role == "tree" || role == "table" ||
               role == "tree table";
    return false;
}

static std::string roleName(const Node& node)
{
    constexpr size_t count = sizeof roleNames / sizeof roleNames[0];
    return node.role < count ? roleNames[node.role] : "unknown";
}

static std::string referenceOf(const ObjectId& id)
{
    const auto key = std::make_pair(id.bus, id.path);
    auto at = bus.refs.find(key);
    if (at == bus.refs.end()) {
        if (bus.objects.size() >= mostReferences) {
            bus.objects.clear();
            bus.refs.clear();
            bus.kept.clear();
        }
        bus.objects.push_back(id);
        at = bus.refs.emplace(key, bus.objects.size()).first;
    } else {
        bus.objects[at->second - 1].dx = id.dx;
        bus.objects[at->second - 1].dy = id.dy;
    }
    return "e" + std::to_string(at->second);
}

static std::optional<ObjectId> objectOf(const std::string& ref)
{
    if (ref.size() < 2 || ref[0] != 'e' || ref.size() > 12) return std::nullopt;
    size_t index = 0;
    for (size_t i = 1; i < ref.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(ref[i]))) return std::nullopt;
        index = index * 10 + size_t(ref[i] - '0');
    }
    if (index == 0 || index > bus.objects.size()) return std::nullopt;
    return bus.objects[index - 1];
}

// The session bus's address as the applications found it; empty when there is none.
static std::string sessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        if (access(path.c_str(), F_OK) == 0) return "unix:path=" + path;
    }
    return {};
}

// A message owned here.
struct Message {
    sd_bus_message* m = nullptr;
    explicit Message(sd_bus_message* message = nullptr) : m(message) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message()
    {
        if (m) bus.lib->sd_bus_message_unref(m);
    }
};

// A call's failure, in D-Bus's words.
struct CallError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { bus.lib->sd_bus_error_free(&error); }
};

// A call's arguments, appended to its message when it is sent: `types` is their signature, where
// "ssv" carries a number (a property's new value) and "sass" an event with no further detail.
struct Args {
    const char* types = "";
    std::string first, second;
    int64_t x = 0, y = 0;
    double number = 0;
};
static Args text(std::string first) { return {"s", std::move(first), {}, 0, 0, 0}; }
static Args texts(std::string first, std::string second) { return {"ss", std::move(first), std::move(second), 0, 0, 0}; }
static Args unsignedNumber(uint32_t x) { return {"u", {}, {}, x, 0, 0}; }
static Args integer(int32_t x) { return {"i", {}, {}, x, 0, 0}; }

static int append(sd_bus_message* m, const Args& args)
{
    const SdBusLibrary& lib = *bus.lib;
    const std::string_view types = args.types;
    if (types.empty()) return 0;
    if (types == "s") return lib.sd_bus_message_append(m, "s", args.first.c_str());
    if (types == "ss") return lib.sd_bus_message_append(m, "ss", args.first.c_str(), args.second.c_str());
    if (types == "u") return lib.sd_bus_message_append(m, "u", uint32_t(args.x));
    if (types == "i") return lib.sd_bus_message_append(m, "i", int32_t(args.x));
    if (types == "ii") return lib.sd_bus_message_append(m, "ii", int32_t(args.x), int32_t(args.y));
    if (types == "ssv") return lib.sd_bus_message_append(m, "ssv", args.first.c_str(), args.second.c_str(), "d", args.number);
    if (types == "sass") return lib.sd_bus_message_append(m, "sass", args.first.c_str(), 0, args.second.c_str());
    return -EINVAL;
}

// A method call's message to the element, with its arguments; null when it cannot be made.
static sd_bus_message* methodCall(sd_bus* connection, const char* destination, const char* path, const char* interface,
                                  const char* method, const Args& args)
{
    sd_bus_message* m = nullptr;
    if (bus.lib->sd_bus_message_new_method_call(connection, &m, destination, path, interface, method) < 0) return nullptr;
    if (append(m, args) < 0) {
        bus.lib->sd_bus_message_unref(m);
        return nullptr;
    }
    return m;
}

// A call whose reply is awaited here, on the given connection; the reply, or null with the error.
static sd_bus_message* callAndWait(sd_bus* connection, const char* destination, const char* path, const char* interface,
                                   const char* method, const Args& args, uint64_t timeoutUs, CallError& error)
{
    const Message call(methodCall(connection, destination, path, interface, method, args));
    if (!call.m) return nullptr;
    sd_bus_message* reply = nullptr;
    if (bus.lib->sd_bus_call(connection, call.m, timeoutUs, &error.error, &reply) < 0) return nullptr;
    return reply;
}

// A connection to the bus at the address, as a client of its daemon; null when none can be made.
// The handshake finishes with the first call.
static sd_bus* openBus(const SdBusLibrary& lib, const std::string& address)
{
    sd_bus* connection = nullptr;
    if (lib.sd_bus_new(&connection) < 0) return nullptr;
    if (lib.sd_bus_set_address(connection, address.c_str()) < 0 || lib.sd_bus_set_bus_client(connection, 1) < 0 ||
        lib.sd_bus_start(connection) < 0) {
        lib.sd_bus_unref(connection);
        return nullptr;
    }
    return connection;
}

// The accessibility bus's address: the one the launcher publishes on the root window, else the
// one the session bus's launcher service gives; empty when neither answers.
static std::string accessibilityBusAddress(const SdBusLibrary& lib)
{
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
    if (const xcb_screen_t* s = screen()) {
        if (const auto property = readProperty(s->root, atom("AT_SPI_BUS")); property && !property->bytes.empty())
            return property->bytes;
    }
    const std::string sessionAddress = sessionBusAddress();
    if (sessionAddress.empty()) return {};
    sd_bus* session = openBus(lib, sessionAddress);
    if (!session) return {};
    std::string address;
    {
        CallError error;
        const Message reply(callAndWait(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", {},
                                        3000000, error));
        const char* text = nullptr;
        if (reply.m && lib.sd_bus_message_read(reply.m, "s", &text) > 0 && text) address = text;
    }
    lib.sd_bus_flush_close_unref(session);
    return address;
}

// Reads what the connection brings while no request is using it: the applications' events keep
// coming between requests, and unread they would pile up in the bus daemon. It holds the
// connection until it sees it closed and replaced, then lets go of it.
static void startReader()
{
    const SdBusLibrary& lib = *bus.lib;
    sd_bus* connection = lib.sd_bus_ref(bus.connection);
    const int fd = lib.sd_bus_get_fd(connection);
    std::thread([connection, fd] {
        const SdBusLibrary& lib = *bus.lib;
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) break;
            std::lock_guard<std::mutex> hold(busLock);
            if (connection != bus.connection) break;
            int processed = 0;
            while ((processed = lib.sd_bus_process(connection, nullptr)) > 0) {
            }
            if (processed < 0) break;
        }
        std::lock_guard<std::mutex> hold(busLock);
        lib.sd_bus_unref(connection);
    }).detach();
}

// Dispatches what has arrived: replies to their walks, events to the log.
static void readArrived()
{
    while (bus.lib->sd_bus_process(bus.connection, nullptr) > 0) {
    }
}

// Dispatches one message, or waits up to `waitUs` (UINT64_MAX: until a call's own timeout) for
// one when none is there; false once the connection has closed.
static bool turn(uint64_t waitUs)
{
    const int processed = bus.lib->sd_bus_process(bus.connection, nullptr);
    if (processed == 0) bus.lib->sd_bus_wait(bus.connection, waitUs);
    return processed >= 0;
}

static int countEvent(sd_bus_message* message, void*, sd_bus_error*);

// The connection, made on first use and again once it closed.
static platform::Status connect()
{
    if (!bus.lib) bus.lib = sdBusLibrary();
    if (!bus.lib) return failure(Fault::unsupported, "systemd's D-Bus library (libsystemd.so.0) cannot be loaded");
    const SdBusLibrary& lib = *bus.lib;
    if (bus.connection && lib.sd_bus_is_open(bus.connection) > 0) return {};
    if (bus.connection) {
        lib.sd_bus_unref(bus.connection);
        bus.connection = nullptr;
        bus.refs.clear();
        bus.objects.clear();
        bus.eventsRegistered = false;
        bus.oneByOne.clear();
        bus.firstActionOnly.clear();
        bus.kept.clear();
    }
    const std::string address = accessibilityBusAddress(lib);
    if (address.empty()) return failure(Fault::noDesktop, noBus);
    bus.connection = openBus(lib, address);
    if (!bus.connection) return failure(Fault::noDesktop, noBus);
    // Every message read passes the log of events first.
    if (lib.sd_bus_add_filter(bus.connection, nullptr, countEvent, nullptr) < 0) {
        lib.sd_bus_unref(bus.connection);
        bus.connection = nullptr;
        return failure(Fault::noDesktop, noBus);
    }
    startReader();
    return {};
}

// Reads a pair of bus name and path; false when the message holds none there.
static bool readObject(sd_bus_message* m, ObjectId& id)
{
    const char *name = nullptr, *path = nullptr;
    if (bus.lib->sd_bus_message_read(m, "(so)", &name, &path) <= 0) return false;
    id.bus = name ? name : "";
    id.path = path ? path : "";
    return true;
}

// The type the variant next in the message holds, as a signature; empty when none is next.
static std::string_view variantHolds(sd_bus_message* m)
{
    char type = 0;
    const char* contents = nullptr;
    if (bus.lib->sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return {};
    return contents;
}

// Reads the variant next in the message when it holds a value of the given basic type.
template <typename T>
static bool readVariant(sd_bus_message* m, const char* type, T* value)
{
    return variantHolds(m) == type && bus.lib->sd_bus_message_read(m, "v", type, value) > 0;
}

// Reads a list of states (two words of bits) next in the message; false when none is there.
static bool readStates(sd_bus_message* m, std::array<uint32_t, 2>& states)
{
    const void* words = nullptr;
    size_t bytes = 0;
    if (bus.lib->sd_bus_message_read_array(m, 'u', &words, &bytes) < 0) return false;
    if (words) std::memcpy(states.data(), words, std::min(bytes, sizeof states));
    return true;
}

static bool isNullObject(const ObjectId& id)
{
    return id.bus.empty() || id.path == "/org/a11y/atspi/null";
}

static bool errorIs(const sd_bus_error* error, const char* name)
{
    return error && error->name && std::strcmp(error->name, name) == 0;
}

// Errors that mean the element or its application is no longer there.
static bool meansGone(const sd_bus_error* error)
{
    return errorIs(error, "org.freedesktop.DBus.Error.UnknownObject") ||
           errorIs(error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorIs(error, "org.freedesktop.DBus.Error.NameHasNoOwner") ||
           (errorIs(error, "org.freedesktop.DBus.Error.UnknownMethod") && error->message &&
            std::strstr(error->message, "No such object") != nullptr);
}

// Errors that mean no answer came: the call's time ran out, or the connection closed first.
static bool meansLate(const sd_bus_error* error)
{
    return errorIs(error, "org.freedesktop.DBus.Error.NoReply") || errorIs(error, "org.freedesktop.DBus.Error.Timeout") ||
           errorIs(error, "org.freedesktop.DBus.Error.Disconnected");
}

// The microseconds left until the deadline, at least one; UINT64_MAX (no bound, to sd-bus) when there is none.
static uint64_t microsecondsUntil(Clock::time_point deadline)
{
    if (deadline == Clock::time_point::max()) return UINT64_MAX;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    return uint64_t(std::max<int64_t>(left, 1));
}

// A set of calls in flight whose replies fill in nodes; run() waits for all of them or the deadline.
class Walk {
public:
    Walk(int depth, Clock::time_point deadline) : maxDepth_(depth), deadline_(deadline) {}
    ~Walk()
    {
        // Calls still unanswered (the connection closed under them) are forgotten.
        for (Request* request : inFlightRequests_) {
            bus.lib->sd_bus_slot_unref(request->pending);
            delete request;
        }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    std::deque<Node> nodes;
    bool complete = true;
    bool readsChildren = true;  // false: only the nodes added by the caller are read
    bool readsEverything = false;  // its interfaces and actions whatever its role
    bool extentsAlways = false;    // its rectangle even when it says it is not on the screen
    const ItemCache* items = nullptr;  // the application's own list, when it keeps one

    long add(const ObjectId& id, long parent, int depth)
    {
        if (nodes.size() >= mostElements || !seen_.insert({id.bus, id.path}).second) {
            if (nodes.size() >= mostElements) complete = false;
            return -1;
        }
        Node node;
        node.id = id;
        node.parent = parent;
        node.depth = depth;
        nodes.push_back(std::move(node));
        return long(nodes.size() - 1);
    }

    // The questions about an element that need no earlier answer, sent at once; the others follow
    // their answers (children once it says it has some, actions and value once its role is known,
    // its rectangle once it says it is on the screen). Every question costs the application time,
    // so only those that can tell something are asked, and none whose answer its own list of its
    // elements already gave.
    void read(long index)
    {
        if (fromCache(index)) return;
        const ObjectId id = nodes[size_t(index)].id;
        if (bus.oneByOne.count(id.bus)) {
            call(index, Ask::name, id, propertiesInterface, "Get", texts(accessibleInterface, "Name"));
            call(index, Ask::description, id, propertiesInterface, "Get", texts(accessibleInterface, "Description"));
            call(index, Ask::childCount, id, propertiesInterface, "Get", texts(accessibleInterface, "ChildCount"));
        } else {
            call(index, Ask::properties, id, propertiesInterface, "GetAll", text(accessibleInterface));
        }
        call(index, Ask::role, id, accessibleInterface, "GetRole");
        call(index, Ask::state, id, accessibleInterface, "GetState");
        if (readsEverything || extentsAlways) call(index, Ask::extents, id, "org.a11y.atspi.Component", "GetExtents", unsignedNumber(0));
        if (readsEverything) {
            call(index, Ask::interfaces, id, accessibleInterface, "GetInterfaces");
            call(index, Ask::actions, id, "org.a11y.atspi.Action", "GetActions");
        }
    }

    // Sends the call, or queues it while many are in flight: each holds a message and its
    // bookkeeping until answered, and the application answers one at a time however many wait.
    void call(long index, Ask ask, const ObjectId& id, const char* interface, const char* method, Args args = {},
              int slot = -1)
    {
        ++pending_;
        Queued queued{index, ask, id, interface, method, std::move(args), slot};
        if (inFlight_ >= mostInFlight) {
            queued_.push_back(std::move(queued));
            return;
        }
        send(queued);
    }

    // Waits for every reply, or for the deadline: the calls carry it as their timeout, and those
    // not yet sent then are dropped.
    void run()
    {
        while (pending_ > 0) {
            if (!cancelled_ && deadline_ != Clock::time_point::max() && Clock::now() >= deadline_) {
                cancelled_ = true;
                complete = false;
                dropQueued();
                continue;
            }
            // The connection closed; the calls it had have failed, the queued ones never go.
            if (!turn(cancelled_ ? UINT64_MAX : microsecondsUntil(deadline_))) {
                complete = false;
                break;
            }
        }
    }

private:
    // A call not yet sent; the interface and method names are static text.
    struct Queued {
        long index;
        Ask ask;
        ObjectId id;
        const char* interface;
        const char* method;
        Args args;
        int slot;
    };

    struct Request {
        Walk* walk;
        long node;
        Ask ask;
        int slot;  // which of the element's actions a name is asked for, or which event is listened for
        sd_bus_slot* pending = nullptr;
    };

    // Sends the call, with the time left until the deadline as its own; one that cannot be sent
    // (the deadline has passed, the connection is gone) counts as unanswered.
    void send(const Queued& queued)
    {
        const SdBusLibrary& lib = *bus.lib;
        const uint64_t timeout = microsecondsUntil(deadline_);
        const Message message(methodCall(bus.connection, queued.id.bus.c_str(), queued.id.path.c_str(), queued.interface,
                                         queued.method, queued.args));
        auto* request = new Request{this, queued.index, queued.ask, queued.slot};
        if (!message.m || (deadline_ != Clock::time_point::max() && Clock::now() >= deadline_) ||
            lib.sd_bus_call_async(bus.connection, &request->pending, message.m, replied, request, timeout) < 0) {
            delete request;
            --pending_;
            complete = false;
            return;
        }
        ++inFlight_;
        inFlightRequests_.insert(request);
    }

    // Drops the calls not yet sent, once the deadline has passed.
    void dropQueued()
    {
        pending_ -= long(queued_.size());
        queued_.clear();
    }

    static int replied(sd_bus_message* reply, void* data, sd_bus_error*)
    {
        auto* request = static_cast<Request*>(data);
        Walk& walk = *request->walk;
        walk.inFlightRequests_.erase(request);
        --walk.pending_;
        --walk.inFlight_;
        const sd_bus_error* error = bus.lib->sd_bus_message_get_error(reply);
        if (request->node >= 0)
            walk.receive(walk.nodes[size_t(request->node)], request->node, request->ask, request->slot, reply, error);
        bus.lib->sd_bus_slot_unref(request->pending);
        delete request;
        while (!walk.cancelled_ && walk.inFlight_ < mostInFlight && !walk.queued_.empty()) {
            const Queued next = std::move(walk.queued_.front());
            walk.queued_.pop_front();
            walk.send(next);
        }
        return 0;
    }

    void receive(Node& node, long index, Ask ask, int slot, sd_bus_message* reply, const sd_bus_error* error)
    {
        const SdBusLibrary& lib = *bus.lib;
        if (ask == Ask::none) return;
        if (ask == Ask::registration) {
            // Registries before 2.46 take the event alone.
            if (error) call(index, Ask::none, node.id, "org.a11y.atspi.Registry", "RegisterEvent", text(listenedEvents[slot]));
            return;
        }
        if (error) {
            if (ask == Ask::properties || ask == Ask::name) {
                node.gone = !meansLate(error);
                if (meansLate(error)) complete = false;
            }
            if (ask == Ask::children) {
                node.childrenFailed = true;
                if (node.childCount > 0) complete = false;
            }
            // No states: taken as hidden, and its children are still read.
            if (ask == Ask::state && placing()) askPlace(node, index);
            return;
        }
        const auto is = [&](const char* signature) { return lib.sd_bus_message_has_signature(reply, signature) > 0; };
        const char* chars = nullptr;
        switch (ask) {
        case Ask::properties:
            if (!is("a{sv}") || lib.sd_bus_message_enter_container(reply, 'a', "{sv}") <= 0) return;
            node.answered = true;
            while (lib.sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                const char* key = nullptr;
                if (lib.sd_bus_message_read(reply, "s", &key) <= 0) break;
                const std::string_view name = key;
                int32_t count = 0;
                if (name == "Name" && readVariant(reply, "s", &chars))
                    node.name = chars;
                else if (name == "Description" && readVariant(reply, "s", &chars))
                    node.description = chars;
                else if (name == "ChildCount" && readVariant(reply, "i", &count))
                    node.childCount = count;
                else if (lib.sd_bus_message_skip(reply, "v") < 0)
                    break;
                lib.sd_bus_message_exit_container(reply);
            }
            askChildren(node, index);
            break;
        case Ask::name:
        case Ask::description:
            if (!is("v")) return;
            if (readVariant(reply, "s", &chars)) (ask == Ask::name ? node.name : node.description) = chars;
            if (ask == Ask::name) node.answered = true;
            break;
        case Ask::childCount:
            if (!is("v")) return;
            if (int32_t count = 0; readVariant(reply, "i", &count)) node.childCount = count;
            askChildren(node, index);
            break;
        case Ask::role:
            if (uint32_t role = 0; is("u") && lib.sd_bus_message_read(reply, "u", &role) > 0) node.role = role;
            node.roleKnown = true;
            followUp(node, index);
            break;
        case Ask::state:
            if (is("au")) readStates(reply, node.states);
            node.statesKnown = true;
            if (placing()) askPlace(node, index);
            break;
        case Ask::interfaces:
            if (is("as") && lib.sd_bus_message_enter_container(reply, 'a', "s") > 0)
                while (lib.sd_bus_message_read(reply, "s", &chars) > 0) node.interfaces.emplace_back(chars);
            node.interfacesKnown = true;
            break;
        case Ask::extents:
            if (is("(iiii)")) {
                std::array<int32_t, 4> box{};
                if (lib.sd_bus_message_read(reply, "(iiii)", &box[0], &box[1], &box[2], &box[3]) > 0) node.extents = box;
            }
            break;
        case Ask::actions:
            if (is("a(sss)") && lib.sd_bus_message_enter_container(reply, 'a', "(sss)") > 0) {
                const char *description = nullptr, *keys = nullptr;
                while (lib.sd_bus_message_read(reply, "(sss)", &chars, &description, &keys) > 0) node.actionNames.emplace_back(chars);
                // Firefox's bridge lists every action as ";;": each name is asked for on its own.
                for (size_t i = 0; i < node.actionNames.size(); ++i)
                    if (node.actionNames[i].find(';') != std::string::npos)
                        call(index, Ask::actionName, node.id, "org.a11y.atspi.Action", "GetName", integer(int32_t(i)), int(i));
            }
            break;
        case Ask::firstActionName:
            // An element without actions answers with no name.
            if (is("s") && lib.sd_bus_message_read(reply, "s", &chars) > 0 && *chars) node.actionNames.emplace_back(chars);
            break;
        case Ask::actionName:
            if (is("s") && slot >= 0 && size_t(slot) < node.actionNames.size() && lib.sd_bus_message_read(reply, "s", &chars) > 0)
                node.actionNames[size_t(slot)] = chars;
            break;
        case Ask::children:
            if (is("a(so)") && lib.sd_bus_message_enter_container(reply, 'a', "(so)") > 0) {
                ObjectId child;
                while (readObject(reply, child)) {
                    if (isNullObject(child)) continue;
                    child.dx = node.id.dx;
                    child.dy = node.id.dy;
                    node.childIds.push_back(child);
                    if (readsChildren) adopt(index, child);
                }
            }
            break;
        case Ask::textLength:
            // Qt answers nothing when asked for more characters than there are.
            if (int32_t count = 0; is("v") && readVariant(reply, "i", &count)) {
                const int32_t length = std::clamp(count, 0, mostValueCharacters);
                if (length == 0) node.value = "";
                else call(index, Ask::text, node.id, "org.a11y.atspi.Text", "GetText", Args{"ii", {}, {}, 0, length, 0});
            }
            break;
        case Ask::text:
            if (is("s") && lib.sd_bus_message_read(reply, "s", &chars) > 0) node.value = chars;
            break;
        case Ask::value:
            if (double number = 0; is("v") && readVariant(reply, "d", &number)) {
                char digits[64];
                std::snprintf(digits, sizeof digits, "%.15g", number);
                node.value = digits;
            }
            break;
        case Ask::pid:
            if (uint32_t pid = 0; is("u") && lib.sd_bus_message_read(reply, "u", &pid) > 0) node.pid = pid;
            break;
        case Ask::parent:
            if (is("v") && variantHolds(reply) == "(so)" && lib.sd_bus_message_enter_container(reply, 'v', "(so)") > 0) {
                ObjectId parent;
                if (readObject(reply, parent)) node.parentId = parent;
            }
            break;
        case Ask::index:
            if (int32_t at = 0; is("i") && lib.sd_bus_message_read(reply, "i", &at) > 0) node.indexInParent = at;
            break;
        case Ask::toolkit:
        case Ask::version:
            if (is("v") && readVariant(reply, "s", &chars)) (ask == Ask::toolkit ? node.toolkit : node.version) = chars;
            break;
        case Ask::registration:
        case Ask::none:
            break;
        }
    }

    // Once the role is known: the actions of the elements that may have some, and the value of
    // those that have one, never of a password field.
    void followUp(Node& node, long index)
    {
        const std::string role = roleName(node);
        if (!readsEverything && !passive(role) && (!node.interfacesKnown || hasInterface(node, "org.a11y.atspi.Action"))) {
            if (bus.firstActionOnly.count(node.id.bus))
                call(index, Ask::firstActionName, node.id, "org.a11y.atspi.Action", "GetName", integer(0));
            else
                call(index, Ask::actions, node.id, "org.a11y.atspi.Action", "GetActions");
        }
        if (role == "password text") return;
        if (role == "slider" || role == "spin button" || role == "dial" || role == "scroll bar" ||
            role == "progress bar" || role == "level bar") {
            call(index, Ask::value, node.id, propertiesInterface, "Get", texts("org.a11y.atspi.Value", "CurrentValue"));
        } else if (role == "text" || role == "entry" || role == "editbar" || role == "combo box" ||
                   role == "terminal" || role == "autocomplete") {
            call(index, Ask::textLength, node.id, propertiesInterface, "Get", texts("org.a11y.atspi.Text", "CharacterCount"));
        }
    }

    // Its children, once it says it has some and the depth allows.
    void askChildren(Node& node, long index)
    {
        if (node.childCount <= 0 || !readsChildren) return;
        if (maxDepth_ >= 0 && node.depth >= maxDepth_) {
            complete = false;
            return;
        }
        if (placing()) {
            if (!node.placed) {
                node.childrenWanted = true;
                return;
            }
            // A hidden list or table makes its rows and cells anew for whoever asks (which is why
            // its application's own list leaves them out): a closed popover's list of a hundred
            // languages is hundreds of calls for nothing on the screen.
            if (node.offScreen && hasState(node, stateManagesDescendants)) return;
        }
        if (childrenFromCache(node, index)) return;
        call(index, Ask::children, node.id, accessibleInterface, "GetChildren");
    }

    // Once its states and its parent's place are known: its rectangle when it may be on the
    // screen, that is when neither it nor an element above it says it is hidden (GTK 4 says only
    // of its windows that they are showing, so being visible is enough). Nothing is asked of a
    // hidden element: a closed popover or menu of a few hundred elements would cost the
    // application as many calls for rectangles of nothing.
    void askPlace(Node& node, long index)
    {
        if (node.parent >= 0) {
            Node& parent = nodes[size_t(node.parent)];
            if (!parent.placed) {
                parent.unplaced.push_back(index);
                return;
            }
            node.offScreen = parent.offScreen;
        }
        node.offScreen = node.offScreen || !(hasState(node, stateShowing) || hasState(node, stateVisible));
        node.placed = true;
        if (!node.offScreen) call(index, Ask::extents, node.id, "org.a11y.atspi.Component", "GetExtents", unsignedNumber(0));
        if (std::exchange(node.childrenWanted, false)) askChildren(node, index);
        for (const long child : std::exchange(node.unplaced, {})) askPlace(nodes[size_t(child)], child);
    }

    // Whether elements are read as a whole window is: their rectangles follow where they are.
    bool placing() const { return !readsEverything && !extentsAlways; }

    // The children from the application's own list when it holds every one of them with its
    // place among them (GTK 3's header bars list some at no place, and a list that manages its
    // descendants lists none): no question.
    bool childrenFromCache(Node& node, long index)
    {
        if (!items || node.id.bus != items->application) return false;
        const auto at = items->childrenOf.find(node.id.path);
        if (at == items->childrenOf.end() || long(at->second.size()) != long(node.childCount)) return false;
        std::vector<const CachedItem*> order(at->second.size(), nullptr);
        for (const CachedItem* child : at->second) {
            if (child->index < 0 || size_t(child->index) >= order.size() || order[size_t(child->index)]) return false;
            order[size_t(child->index)] = child;
        }
        for (const CachedItem* child : order) {
            const ObjectId id{node.id.bus, child->path, node.id.dx, node.id.dy};
            node.childIds.push_back(id);
            adopt(index, id);
        }
        return true;
    }

    // A child found below the element at `index`, read in turn.
    void adopt(long index, const ObjectId& child)
    {
        const long added = add(child, index, nodes[size_t(index)].depth + 1);
        if (added < 0) return;
        nodes[size_t(index)].children.push_back(added);
        read(added);
    }

    // Fills the element in from its application's own list when it is there: no question for
    // its name, role, states and interfaces.
    bool fromCache(long index)
    {
        Node& node = nodes[size_t(index)];
        if (!items || node.id.bus != items->application) return false;
        const auto at = items->items.find(node.id.path);
        if (at == items->items.end()) return false;
        const CachedItem& item = at->second;
        node.answered = node.roleKnown = node.statesKnown = node.interfacesKnown = true;
        node.name = item.name;
        node.description = item.description;
        node.childCount = item.childCount;
        node.role = item.role;
        node.states = item.states;
        node.interfaces = item.interfaces;
        if (extentsAlways) call(index, Ask::extents, node.id, "org.a11y.atspi.Component", "GetExtents", unsignedNumber(0));
        else askPlace(node, index);
        followUp(node, index);
        // Children are asked for all the same: the list's order of them is not the one the
        // application gives when asked (GTK 3's header bars), and an element that manages its
        // descendants (GTK's lists and tables) lists none of them there and counts them as -1.
        if (node.childCount < 0) node.childCount = 1;
        askChildren(node, index);
        return true;
    }

    int maxDepth_;
    Clock::time_point deadline_;
    long pending_ = 0;   // calls sent or queued, not yet answered
    long inFlight_ = 0;  // calls sent, not yet answered
    std::deque<Queued> queued_;
    bool cancelled_ = false;
    std::unordered_set<Request*> inFlightRequests_;
    std::set<std::pair<std::string, std::string>> seen_;
};

// The application's own list of its elements: nothing when it keeps none (Qt lists none, older
// bridges answer in another form).
static std::optional<ItemCache> itemsOf(const std::string& application, sd_bus_message* reply)
{
    const SdBusLibrary& lib = *bus.lib;
    static const char* const item = "(so)(so)(so)iiassusau";
    if (lib.sd_bus_message_has_signature(reply, "a((so)(so)(so)iiassusau)") <= 0 ||
        lib.sd_bus_message_enter_container(reply, 'a', "((so)(so)(so)iiassusau)") <= 0)
        return std::nullopt;
    ItemCache cache;
    cache.application = application;
    while (lib.sd_bus_message_enter_container(reply, 'r', item) > 0) {
        ObjectId self, owner, parent;
        CachedItem entry;
        const char *name = nullptr, *description = nullptr, *interface = nullptr;
        if (!readObject(reply, self) || !readObject(reply, owner) || !readObject(reply, parent) ||
            lib.sd_bus_message_read(reply, "ii", &entry.index, &entry.childCount) <= 0 ||
            lib.sd_bus_message_enter_container(reply, 'a', "s") <= 0)
            return std::nullopt;
        while (lib.sd_bus_message_read(reply, "s", &interface) > 0) entry.interfaces.emplace_back(interface);
        if (lib.sd_bus_message_exit_container(reply) < 0 ||
            lib.sd_bus_message_read(reply, "sus", &name, &entry.role, &description) <= 0 ||
            !readStates(reply, entry.states) || lib.sd_bus_message_exit_container(reply) < 0)
            return std::nullopt;
        if (self.bus != application && !self.bus.empty()) continue;
        entry.path = self.path;
        if (parent.bus == self.bus) entry.parent = parent.path;
        entry.name = name ? name : "";
        entry.description = description ? description : "";
        cache.items.emplace(entry.path, std::move(entry));
    }
    for (const auto& [path, entry] : cache.items)
        if (!entry.parent.empty()) cache.childrenOf[entry.parent].push_back(&entry);
    return cache;
}

// The application's list asked for while its window is matched, read once the walk needs it.
// The application gets half the time left to answer; the other half is kept for walking without
// the list.
class ItemsCall {
public:
    ItemsCall(std::string application, Clock::time_point deadline) : application_(std::move(application))
    {
        const SdBusLibrary& lib = *bus.lib;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count() / 2;
        const Message message(methodCall(bus.connection, application_.c_str(), "/org/a11y/atspi/cache",
                                         "org.a11y.atspi.Cache", "GetItems", {}));
        done_ = left <= 0 || !message.m ||
                lib.sd_bus_call_async(bus.connection, &slot_, message.m, replied, this,
                                      uint64_t(std::min<int64_t>(left, int64_t(callTimeoutMs) * 1000))) < 0;
    }
    ~ItemsCall() { bus.lib->sd_bus_slot_unref(slot_); }
    ItemsCall(const ItemsCall&) = delete;
    ItemsCall& operator=(const ItemsCall&) = delete;

    const std::string& application() const { return application_; }

    // The list once it came, or nothing.
    const ItemCache* wait()
    {
        while (!done_ && turn(UINT64_MAX)) {
        }
        return items_ ? &*items_ : nullptr;
    }

private:
    static int replied(sd_bus_message* reply, void* data, sd_bus_error*)
    {
        auto* call = static_cast<ItemsCall*>(data);
        call->done_ = true;
        if (!bus.lib->sd_bus_message_get_error(reply)) call->items_ = itemsOf(call->application_, reply);
        return 0;
    }

    std::string application_;
    sd_bus_slot* slot_ = nullptr;
    bool done_ = false;
    std::optional<ItemCache> items_;
};

// What a window from the window list is on the bus: its application and its top-level element.
struct Match {
    std::string application;  // bus name
    ObjectId frame;
    std::vector<ObjectId> others;  // the application's other shown top-level elements
    std::vector<std::unique_ptr<ItemsCall>> items;  // the lists of the applications of the window's process
};

// The client window's rectangle in root coordinates; nothing when it is gone.
static std::optional<std::array<int32_t, 4>> clientRectangle(uint32_t window)
{
    xcb_connection_t* c = x11::connection();
    const xcb_screen_t* s = x11::screen();
    if (!c || !s) return std::nullopt;
    auto geometryCookie = xcb_get_geometry(c, window);
    auto translateCookie = xcb_translate_coordinates(c, window, s->root, 0, 0);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    xcb_translate_coordinates_reply_t* translated = xcb_translate_coordinates_reply(c, translateCookie, nullptr);
    std::optional<std::array<int32_t, 4>> rectangle;
    if (geometry && translated)
        rectangle = std::array<int32_t, 4>{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
    std::free(geometry);
    std::free(translated);
    return rectangle;
}

static bool isToplevelRole(const std::string& role)
{
    return role == "frame" || role == "window" || role == "dialog" || role == "alert" || role == "file chooser" ||
           role == "popup menu" || role == "menu" || role == "tool tip" || role == "color chooser" ||
           role == "font chooser";
}

// Finds the window's application by its process and, among that application's top-level
// elements, the one at the window's place (or with its title). With a deadline for reading the
// window, the list of its elements is asked of the application as soon as it is known.
static platform::Result<Match> matchWindow(const platform::ElementWindow& window,
                                           std::optional<Clock::time_point> readBy = std::nullopt)
{
    Walk apps(1, Clock::now() + std::chrono::seconds(5));
    const long registry = apps.add({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}, -1, 0);
    apps.call(registry, Ask::children, apps.nodes[0].id, accessibleInterface, "GetChildren");
    apps.readsChildren = false;
    // The registry's children arrive as nodes; reading them is held back until their pids are known.
    apps.run();
    // No registry answers: no accessibility bus behind the address.
    if (apps.nodes[0].childrenFailed) return failure(Fault::noDesktop, noBus);
    // Asked of the bus, which answers at once; the applications are asked only once one is the window's.
    Walk pids(0, Clock::now() + std::chrono::seconds(5));
    pids.readsChildren = false;
    for (const ObjectId& app : apps.nodes[0].childIds) {
        const long at = pids.add(app, -1, 0);
        if (at < 0) continue;
        pids.call(at, Ask::pid, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                  "GetConnectionUnixProcessID", text(app.bus));
    }
    pids.run();
    std::vector<Node> owners;
    for (const Node& app : pids.nodes)
        if (window.pid > 0 && app.pid == uint32_t(window.pid)) owners.push_back(app);
    if (owners.empty())
        return failure(Fault::unsupported,
                       "the window's application shows no accessibility elements (it may have been started "
                       "without the accessibility bus, or with NO_AT_BRIDGE=1)");

    const auto client = clientRectangle(window.id);
    if (!client) return failure(Fault::gone, "no such window");

    // Every top-level element of the owning applications, read without its children, with the
    // toolkit that tells how to read them.
    Match match;
    Walk tops(1, Clock::now() + std::chrono::seconds(5));
    for (const Node& owner : owners) {
        const long at = tops.add(owner.id, -1, 0);
        if (at < 0) continue;
        tops.call(at, Ask::toolkit, owner.id, propertiesInterface, "Get", texts("org.a11y.atspi.Application", "ToolkitName"));
        tops.call(at, Ask::version, owner.id, propertiesInterface, "Get", texts("org.a11y.atspi.Application", "Version"));
        tops.call(at, Ask::children, owner.id, accessibleInterface, "GetChildren");
        if (readBy) match.items.push_back(std::make_unique<ItemsCall>(owner.id.bus, *readBy));
    }
    tops.readsChildren = false;
    tops.run();
    const size_t applications = tops.nodes.size();
    for (size_t a = 0; a < applications; ++a) {
        const std::string toolkit = lower(tops.nodes[a].toolkit);
        if (toolkit == "qt") bus.oneByOne.insert(tops.nodes[a].id.bus);
        if (toolkit == "gecko") bus.firstActionOnly.insert(tops.nodes[a].id.bus);
    }
    {
        Walk details(0, Clock::now() + std::chrono::seconds(5));
        details.readsChildren = false;
        details.extentsAlways = true;
        for (size_t a = 0; a < applications; ++a)
            for (const ObjectId& top : tops.nodes[a].childIds) {
                const long at = details.add(top, long(a), 1);
                if (at >= 0) details.read(at);
            }
        details.run();
        for (Node& node : details.nodes) tops.nodes.push_back(std::move(node));
    }

    // GTK 4 places its elements relative to its window: its own area, inside the client window by
    // the margins it draws its shadows in (_GTK_FRAME_EXTENTS, else spread evenly).
    const auto relative = [&](const Node& app) {
        const std::string toolkit = lower(app.toolkit);
        return toolkit == "gtk" && std::atoi(app.version.c_str()) >= 4;
    };
    const auto margins = readCardinals(window.id, "_GTK_FRAME_EXTENTS");

    long best = -1;
    int bestScore = 0;
    for (size_t i = applications; i < tops.nodes.size(); ++i) {
        Node& top = tops.nodes[i];
        if (!top.answered) continue;
        const Node& app = tops.nodes[size_t(top.parent)];
        if (relative(app)) {
            if (margins.size() == 4) {
                top.id.dx = (*client)[0] + int32_t(margins[0]);
                top.id.dy = (*client)[1] + int32_t(margins[2]);
            } else {
                top.id.dx = (*client)[0] + std::max(0, ((*client)[2] - top.extents[2]) / 2);
                top.id.dy = (*client)[1] + std::max(0, ((*client)[3] - top.extents[3]) / 2);
            }
        }
        int score = 0;
        if (top.extents[0] != INT_MIN) {
            const int32_t x = top.extents[0] + top.id.dx, y = top.extents[1] + top.id.dy;
            const int32_t right = std::min(x + top.extents[2], (*client)[0] + (*client)[2]);
            const int32_t bottom = std::min(y + top.extents[3], (*client)[1] + (*client)[3]);
            const int64_t overlap = int64_t(std::max(0, right - std::max(x, (*client)[0]))) *
                                    std::max(0, bottom - std::max(y, (*client)[1]));
            const int64_t area = int64_t((*client)[2]) * (*client)[3];
            if (area > 0 && overlap * 2 > area) score += 4;
            if (std::abs(x - (*client)[0]) <= 2 && std::abs(y - (*client)[1]) <= 2) score += 2;
        }
        if (!window.title.empty() && top.name == window.title) score += 3;
        if (hasState(top, stateShowing) || hasState(top, stateVisible)) score += 1;
        if (score > bestScore) {
            bestScore = score;
            best = long(i);
        }
    }
    if (best < 0) return failure(Fault::unsupported, "the window's application shows no element for this window");
    const Node& chosen = tops.nodes[size_t(best)];
    match.application = chosen.id.bus;
    match.frame = chosen.id;
    // What the application shows besides its windows: open menus and popups (GTK 3 makes each a
    // top-level element of its own) and dialogs, which belong to the window they were opened from.
    for (size_t i = applications; i < tops.nodes.size(); ++i) {
        const Node& top = tops.nodes[i];
        if (long(i) == best || !top.answered || !hasState(top, stateShowing)) continue;
        const std::string role = roleName(top);
        if (role == "frame" || !isToplevelRole(role)) continue;
        ObjectId other = top.id;
        other.dx = chosen.id.dx;
        other.dy = chosen.id.dy;
        match.others.push_back(other);
    }
    return match;
}

// The shared words of the element's actions, each with the AT-SPI action index that does it
// (-1: done by another interface).
static std::vector<std::pair<std::string, int>> sharedActions(const Node& node, const Node* parent)
{
    std::vector<std::pair<std::string, int>> actions;
    const auto add = [&](const char* word, int index) {
        for (const auto& action : actions)
            if (action.first == word) return;
        actions.emplace_back(word, index);
    };
    const std::string role = roleName(node);
    const bool toggles = role == "check box" || role == "toggle button" || role == "radio button" ||
                         role == "check menu item" || role == "radio menu item" || role == "switch";
    int press = -1, expand = -1, menu = -1, toggle = -1, select = -1;
    for (size_t i = 0; i < node.actionNames.size(); ++i) {
        const std::string name = lower(node.actionNames[i]);
        const int index = int(i);
        if (name == "click" || name == "press" || name == "activate" || name == "jump" || name == "open" ||
            name == "switch" || name == "check" || name == "uncheck") {
            if (press < 0) press = index;
        } else if (name == "toggle") {
            toggle = index;
        } else if (name == "expand or contract" || name == "expand or collapse" || name == "expand" ||
                   name == "collapse") {
            if (expand < 0) expand = index;
        } else if (name == "showmenu" || name == "show menu" || name == "menu.popup" || name == "popup menu" ||
                   name == "context menu") {
            if (menu < 0) menu = index;
        } else if (name == "select") {
            select = index;
        }
    }
    if (press >= 0) add("press", press);
    else if (toggle >= 0) add("press", toggle);
    if (toggles && (toggle >= 0 || press >= 0)) add("toggle", toggle >= 0 ? toggle : press);
    // A hidden element can neither take the focus nor be brought into view.
    const bool placeable = hasInterface(node, "org.a11y.atspi.Component") && !node.offScreen;
    if (hasState(node, stateFocusable) && placeable) add("focus", -1);
    if ((hasInterface(node, "org.a11y.atspi.EditableText") && hasState(node, stateEditable) &&
         !hasState(node, stateReadOnly)) ||
        (hasInterface(node, "org.a11y.atspi.Value") && (role == "slider" || role == "spin button" || role == "dial")))
        add("setValue", -1);
    if (select >= 0) add("select", select);
    else if (hasState(node, stateSelectable) && parent && hasInterface(*parent, "org.a11y.atspi.Selection"))
        add("select", -1);
    if (hasState(node, stateExpandable) || expand >= 0) {
        const int how = expand >= 0 ? expand : press;
        if (how >= 0) {
            if (!hasState(node, stateExpanded)) add("expand", how);
            if (hasState(node, stateExpanded) || !hasState(node, stateExpandable)) add("collapse", how);
        }
    }
    // Bringing into view is for the controls that do something once there.
    if (placeable && parent && !actions.empty() &&
        !(actions.size() == 1 && actions.front().first == "focus"))
        add("scrollTo", -1);
    if (menu >= 0) add("showMenu", menu);
    return actions;
}

static std::vector<std::string> sharedStates(const Node& node)
{
    std::vector<std::string> states;
    const auto add = [&](bool on, const char* word) {
        if (on) states.emplace_back(word);
    };
    add(hasState(node, stateEnabled) || hasState(node, stateSensitive), "enabled");
    add(hasState(node, stateFocusable), "focusable");
    add(hasState(node, stateFocused), "focused");
    add(hasState(node, stateSelectable), "selectable");
    add(hasState(node, stateSelected), "selected");
    add(hasState(node, stateChecked) || hasState(node, statePressed), "checked");
    add(hasState(node, stateIndeterminate), "mixed");
    add(hasState(node, stateExpandable), "expandable");
    add(hasState(node, stateExpanded), "expanded");
    add(hasState(node, stateEditable) && !hasState(node, stateReadOnly), "editable");
    add(hasState(node, stateVisible), "visible");
    add(hasState(node, stateShowing), "showing");
    add(hasState(node, stateModal), "modal");
    add(hasState(node, stateMultiLine), "multiline");
    add(roleName(node) == "password text", "password");
    return states;
}

static platform::Element elementOf(const Walk& walk, const Node& node, const Node* parent, const platform::Point& origin)
{
    platform::Element element;
    element.ref = referenceOf(node.id);
    element.platformRole = roleName(node);
    const auto shared = sharedRoles.find(element.platformRole);
    element.role = shared != sharedRoles.end() ? shared->second : element.platformRole;
    if (element.platformRole == "text") element.role = hasState(node, stateEditable) ? "text field" : "text";
    element.name = node.name;
    element.description = node.description;
    if (element.platformRole != "password text") element.value = node.value;
    if (node.extents[0] != INT_MIN && node.extents[1] != INT_MIN && node.extents[2] > 0 && node.extents[3] > 0)
        element.frame = {double(node.extents[0] + node.id.dx) - origin.x, double(node.extents[1] + node.id.dy) - origin.y,
                         double(node.extents[2]), double(node.extents[3])};
    element.states = sharedStates(node);
    for (const auto& action : sharedActions(node, parent)) element.actions.push_back(action.first);
    for (long child : node.children) {
        const Node& c = walk.nodes[size_t(child)];
        if (c.gone || !c.answered) continue;
        element.children.push_back(elementOf(walk, c, &node, origin));
    }
    return element;
}


// One element with its parent, as act needs them: the parent's interfaces decide whether the
// element can be selected, and selecting goes through the parent.
struct Single {
    ObjectId id;
    Node node;
    std::optional<Node> parent;
};

static platform::Result<Single> readSingle(const ObjectId& id, Clock::time_point deadline)
{
    Single single;
    single.id = id;
    {
        Walk walk(0, deadline);
        walk.readsChildren = false;
        walk.readsEverything = true;
        const long at = walk.add(id, -1, 0);
        walk.read(at);
        walk.call(at, Ask::parent, id, propertiesInterface, "Get", texts(accessibleInterface, "Parent"));
        walk.call(at, Ask::index, id, accessibleInterface, "GetIndexInParent");
        walk.run();
        single.node = walk.nodes[0];
        if (!single.node.interfacesKnown) single.node.interfaces.clear();
    }
    if (!single.node.answered) {
        return failure(single.node.gone ? Fault::gone : Fault::timedOut,
                       single.node.gone ? "the element is gone" : "the application did not answer in time");
    }
    if (hasState(single.node, stateDefunct)) return failure(Fault::gone, "the element is gone");
    if (single.node.parentId && !isNullObject(*single.node.parentId)) {
        Walk walk(0, deadline);
        walk.readsChildren = false;
        const long at = walk.add(*single.node.parentId, -1, 0);
        walk.call(at, Ask::interfaces, walk.nodes[0].id, accessibleInterface, "GetInterfaces");
        walk.run();
        if (walk.nodes[0].interfacesKnown) single.parent = walk.nodes[0];
    }
    return single;
}

// The element a reference names, read with its parent, on a connection made if need be; the
// caller holds the bus lock.
static platform::Result<Single> referred(const std::string& ref)
{
    if (platform::Status connected = connect(); !connected) return connected.error();
    const auto id = objectOf(ref);
    if (!id) return failure(Fault::gone, "no such element");
    return readSingle(*id, Clock::now() + std::chrono::seconds(5));
}

// A call whose reply is awaited here: the reply, or the failure in our words. What arrived
// meanwhile is dispatched after it.
static platform::Result<std::shared_ptr<Message>> callNow(const ObjectId& id, const char* interface, const char* method,
                                                          const Args& args = {})
{
    CallError error;
    auto reply = std::make_shared<Message>(callAndWait(bus.connection, id.bus.c_str(), id.path.c_str(), interface, method,
                                                       args, uint64_t(callTimeoutMs) * 1000, error));
    readArrived();
    if (reply->m) return reply;
    if (meansGone(&error.error)) return failure(Fault::gone, "the element is gone");
    if (meansLate(&error.error)) return failure(Fault::timedOut, "the application did not answer in time");
    if (errorIs(&error.error, "org.freedesktop.DBus.Error.UnknownMethod") ||
        errorIs(&error.error, "org.freedesktop.DBus.Error.NotSupported"))
        return failure(Fault::unsupported, "the element does not offer this");
    return failure(Fault::refused, "the application refused");
}

// A call that answers true when it did what was asked.
static platform::Status callForYes(const ObjectId& id, const char* interface, const char* method, const Args& args = {})
{
    auto reply = callNow(id, interface, method, args);
    if (!reply) return reply.error();
    sd_bus_message* m = (*reply)->m;
    if (int yes = 1; bus.lib->sd_bus_message_has_signature(m, "b") > 0 && bus.lib->sd_bus_message_read(m, "b", &yes) > 0 && !yes)
        return failure(Fault::refused, "the application refused");
    return {};
}

static Event eventOf(sd_bus_message* message, std::string_view interface, const char* member)
{
    const SdBusLibrary& lib = *bus.lib;
    Event event;
    event.member = member ? member : "";
    if (const char* path = lib.sd_bus_message_get_path(message)) event.path = path;
    const auto is = [&](const char* signature) { return lib.sd_bus_message_has_signature(message, signature) > 0; };
    const char* chars = nullptr;
    ObjectId object;
    if (interface == "org.a11y.atspi.Event.Object") {
        if (!is("siiva{sv}")) return event;
        int32_t second = 0;
        if (lib.sd_bus_message_read(message, "sii", &chars, &event.number, &second) <= 0) return event;
        event.kind = Event::Kind::object;
        event.detail = chars;
        event.hasNumber = true;
        if (event.member == "PropertyChange") {
            event.hasNumber = false;
            uint32_t number = 0;
            if (readVariant(message, "s", &chars)) {
                event.text = chars;
            } else if (variantHolds(message) == "(so)" && lib.sd_bus_message_enter_container(message, 'v', "(so)") > 0 &&
                       readObject(message, object)) {
                event.text = object.path;
            } else if (readVariant(message, "u", &number)) {
                event.number = int32_t(number);
                event.hasNumber = true;
            }
        }
    } else if (interface == "org.a11y.atspi.Event.Window") {
        event.kind = Event::Kind::window;
    } else if (interface == "org.a11y.atspi.Event.Focus") {
        event.kind = Event::Kind::focus;
    } else if (interface == "org.a11y.atspi.Cache" && event.member == "AddAccessible") {
        // One whose shape is not known counts as a change.
        ObjectId self, parent;
        if (!is("((so)(so)(so)iiassusau)") ||
            lib.sd_bus_message_enter_container(message, 'r', "(so)(so)(so)iiassusau") <= 0 || !readObject(message, self) ||
            !readObject(message, object) || !readObject(message, parent))
            return event;
        event.kind = Event::Kind::added;
        event.path = self.path;
        event.text = parent.path;
    } else if (interface == "org.a11y.atspi.Cache" && event.member == "RemoveAccessible") {
        if (!is("(so)") || !readObject(message, object)) return event;
        event.kind = Event::Kind::removed;
        event.path = object.path;
    }
    return event;
}

// Sees every message read: an accessibility event is logged for its application when that one is
// followed, and marks a change for a wait watching it. The message goes on to be handled as it would.
static int countEvent(sd_bus_message* message, void*, sd_bus_error*)
{
    const SdBusLibrary& lib = *bus.lib;
    uint8_t type = 0;
    if (lib.sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_SIGNAL) return 0;
    const char* interface = lib.sd_bus_message_get_interface(message);
    const char* sender = lib.sd_bus_message_get_sender(message);
    if (!interface || !sender) return 0;
    if (!bus.watched.empty() && bus.watched == sender) bus.watchedSent = true;
    if (std::strncmp(interface, "org.a11y.atspi.", 15) != 0) return 0;
    {
        std::lock_guard<std::mutex> hold(events.lock);
        if (!events.senders.count(sender)) return 0;
    }
    Event event = eventOf(message, interface, lib.sd_bus_message_get_member(message));
    lib.sd_bus_message_rewind(message, 1);
    std::lock_guard<std::mutex> hold(events.lock);
    const auto at = events.senders.find(sender);
    if (at == events.senders.end()) return 0;
    EventLog::Sender& log = at->second;
    ++log.sent;
    log.recent.push_back(std::move(event));
    if (log.recent.size() > mostRememberedEvents) log.recent.pop_front();
    return 0;
}

// Asks the applications to report changes of their elements: they send events only while a
// listener is registered for them. The bus passes on the events of every application, which the
// log sees. The questions go together, and every answer is awaited: an application told of the
// listener before it answers the first question about its elements reports every change after.
static void registerForEvents()
{
    if (bus.eventsRegistered) return;
    Walk registration(0, Clock::now() + std::chrono::seconds(2));
    registration.readsChildren = false;
    const ObjectId daemon{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
    const ObjectId registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/registry"};
    const long rules = registration.add(daemon, -1, 0);
    const long listener = registration.add(registry, -1, 0);
    for (const char* rule : {"type='signal',interface='org.a11y.atspi.Event.Object'",
                             "type='signal',interface='org.a11y.atspi.Event.Window'",
                             "type='signal',interface='org.a11y.atspi.Event.Focus'",
                             "type='signal',interface='org.a11y.atspi.Cache'"})
        registration.call(rules, Ask::none, daemon, "org.freedesktop.DBus", "AddMatch", text(rule));
    for (int event = 0; event < int(std::size(listenedEvents)); ++event)
        registration.call(listener, Ask::registration, registry, "org.a11y.atspi.Registry", "RegisterEvent",
                          Args{"sass", listenedEvents[event], "", 0, 0, 0}, event);
    registration.run();
    bus.eventsRegistered = true;
}

// The most whole-window snapshots kept.
static constexpr size_t mostKept = 8;

// The window's kept snapshot when it still holds: the window has its rectangle of then, and its
// application, asked about the window's element, has sent no event since the snapshot began that
// changes what it holds (an answer comes after every event sent before it, so none is missed in
// transit).
static std::optional<platform::ElementTree> keptTree(const platform::ElementWindow& window)
{
    const auto at = std::find_if(bus.kept.begin(), bus.kept.end(), [&](const KeptTree& k) { return k.window == window.id; });
    if (at == bus.kept.end()) return std::nullopt;
    KeptTree kept = std::move(*at);
    bus.kept.erase(at);
    const auto client = clientRectangle(window.id);
    const platform::Point origin = primaryOrigin();
    if (!client || *client != kept.client || origin.x != kept.origin.x || origin.y != kept.origin.y) return std::nullopt;
    const auto reply = callNow(kept.frame, accessibleInterface, "GetState");
    if (!reply || bus.lib->sd_bus_message_has_signature((*reply)->m, "au") <= 0) return std::nullopt;
    const auto since = eventsSince(kept.application, kept.events);
    if (!since) return std::nullopt;
    for (const Event& event : *since)
        if (changesSnapshot(event, kept.elements)) return std::nullopt;
    kept.events += since->size();
    platform::ElementTree tree = kept.tree;
    bus.kept.push_back(std::move(kept));
    return tree;
}

static void keep(const platform::ElementWindow& window, const Match& match, const platform::Point& origin, uint64_t events,
                 const platform::ElementTree& tree, const Walk& walk)
{
    const auto client = clientRectangle(window.id);
    if (!client) return;
    std::erase_if(bus.kept, [&](const KeptTree& k) { return k.window == window.id; });
    if (bus.kept.size() >= mostKept) bus.kept.erase(bus.kept.begin());
    KeptTree kept{window.id, *client, origin, match.application, match.frame, events, tree, {}};
    for (const Node& node : walk.nodes) {
        if (node.id.bus != match.application) continue;
        KeptElement& element = kept.elements[node.id.path];
        element.states = node.states;
        element.role = node.role;
        element.name = node.name;
        element.description = node.description;
        if (node.parent >= 0) element.parent = walk.nodes[size_t(node.parent)].id.path;
    }
    bus.kept.push_back(std::move(kept));
}

}  // namespace x11

namespace platform {

using namespace x11;

void prepareElements()
{
    {
        std::lock_guard<std::mutex> hold(busLock);
        if (connect()) registerForEvents();
    }
    // Run on a worker thread: the X connection it read the bus's address through is let go.
    releaseSessions();
}

Result<ElementTree> snapshotElements(const ElementWindow& window, const std::string* start, const ElementLimits& limits)
{
    std::lock_guard<std::mutex> hold(busLock);
    if (Status connected = connect(); !connected) return connected.error();
    std::optional<ObjectId> from;
    if (start) {
        from = objectOf(*start);
        if (!from) return failure(Fault::gone, "no such element");
    }
    registerForEvents();
    const bool whole = !start && limits.depth < 0;
    if (whole)
        if (auto kept = keptTree(window)) return std::move(*kept);
    auto match = matchWindow(window, limits.deadline);
    if (!match) return match.error();
    std::set<std::string> followed{match->application};
    for (const KeptTree& kept : bus.kept) followed.insert(kept.application);
    followEventsOf(followed);
    const uint64_t eventsBefore = eventsSentBy(match->application);
    const Point origin = primaryOrigin();

    Walk walk(limits.depth, limits.deadline);
    for (const auto& items : match->items)
        if (items->application() == match->application) walk.items = items->wait();
    if (from) {
        from->dx = match->frame.dx;
        from->dy = match->frame.dy;
    }
    std::vector<long> others;
    {
        const long root = walk.add(from ? *from : match->frame, -1, 0);
        walk.read(root);
        // The application's menus, popups and dialogs hang below the window.
        if (!from && limits.depth != 0) {
            for (const ObjectId& other : match->others) {
                const long at = walk.add(other, root, 1);
                if (at < 0) continue;
                others.push_back(at);
                walk.read(at);
            }
        } else if (!from && !match->others.empty()) {
            walk.complete = false;
        }
        walk.run();
    }
    Node& top = walk.nodes[0];
    if (!top.answered) {
        if (!top.gone) return failure(Fault::timedOut, "the application did not answer in time");
        return failure(Fault::gone, from ? "no such element" : "the window's element is gone");
    }
    if (hasState(top, stateDefunct)) return failure(Fault::gone, "no such element");
    for (long other : others) top.children.push_back(other);
    ElementTree tree;
    tree.root = elementOf(walk, top, nullptr, origin);
    tree.complete = walk.complete;
    if (whole && tree.complete) keep(window, *match, origin, eventsBefore, tree, walk);
    return tree;
}

Result<Element> readElement(const std::string& ref)
{
    std::lock_guard<std::mutex> hold(busLock);
    auto single = referred(ref);
    if (!single) return single.error();
    Walk none(0, Clock::now());
    return elementOf(none, single->node, single->parent ? &*single->parent : nullptr, primaryOrigin());
}

Status performElementAction(const std::string& ref, const std::string& action)
{
    std::lock_guard<std::mutex> hold(busLock);
    auto single = referred(ref);
    if (!single) return single.error();
    const ObjectId& id = single->id;
    const Node* parent = single->parent ? &*single->parent : nullptr;
    for (const auto& [word, index] : sharedActions(single->node, parent)) {
        if (word != action || word == "setValue") continue;
        if (index >= 0) return callForYes(id, "org.a11y.atspi.Action", "DoAction", integer(index));
        if (word == "focus") return callForYes(id, "org.a11y.atspi.Component", "GrabFocus");
        // Anywhere in view.
        if (word == "scrollTo") return callForYes(id, "org.a11y.atspi.Component", "ScrollTo", unsignedNumber(4));
        if (word == "select" && parent && single->node.indexInParent >= 0)
            return callForYes(*single->node.parentId, "org.a11y.atspi.Selection", "SelectChild",
                              integer(single->node.indexInParent));
    }
    return failure(Fault::unsupported, "the element does not offer " + action);
}

Status setElementValue(const std::string& ref, const std::string& value)
{
    std::lock_guard<std::mutex> hold(busLock);
    auto single = referred(ref);
    if (!single) return single.error();
    const ObjectId& id = single->id;
    const Node& node = single->node;
    if (hasInterface(node, "org.a11y.atspi.EditableText") && hasState(node, stateEditable) && !hasState(node, stateReadOnly))
        return callForYes(id, "org.a11y.atspi.EditableText", "SetTextContents",
                          text(value));
    if (hasInterface(node, "org.a11y.atspi.Value")) {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (value.empty() || !end || *end != '\0' || !std::isfinite(number))
            return failure(Fault::invalid, "the element takes a number");
        const Args args{"ssv", "org.a11y.atspi.Value", "CurrentValue", 0, 0, number};
        auto reply = callNow(id, propertiesInterface, "Set", args);
        if (!reply) return reply.error();
        return {};
    }
    return failure(Fault::unsupported, "the element takes no value");
}

Result<bool> waitForElementChange(const ElementWindow& window, std::chrono::steady_clock::time_point deadline,
                                  bool (*stopWaiting)())
{
    std::lock_guard<std::mutex> hold(busLock);
    if (Status connected = connect(); !connected) return connected.error();
    auto match = matchWindow(window);
    if (!match) return match.error();
    registerForEvents();
    // Anything the application sends counts, what arrived before the wait began among it: the
    // caller looked before, and looks again. Whether the caller still wants the wait is asked
    // every few milliseconds.
    bus.watched = match->application;
    bus.watchedSent = false;
    while (!bus.watchedSent && Clock::now() < deadline && !stopWaiting() &&
           turn(std::min<uint64_t>(microsecondsUntil(deadline), 10000))) {
    }
    const bool seen = bus.watchedSent;
    bus.watched.clear();
    return seen;
}

}  // namespace platform
