// Elements on X11: AT-SPI2, the accessibility service of GTK, Qt, Firefox and LibreOffice, spoken
// over its own D-Bus bus through GIO.
//
// A window from the window list is matched to its application on that bus by process id, then to
// one of the application's top-level elements by frame and title. Every question costs the
// application a turn of its main loop (a quarter of a millisecond or more each), so a snapshot
// asks as few as it can: the application's own list of its elements (the Cache interface) gives
// name, role, description, states, interfaces and children of most of them in one call; what it
// leaves out (the children of GTK's lists and tables, everything of Qt, which keeps no list) is
// walked. Rectangles, actions and values, which the list lacks, are asked only of the elements
// that can have them, every question sent as soon as it can be and the replies read as they
// come, so the wait is paid once per level of the tree instead of once per question.
#include "platform/elements.h"

#include "platform/x11/session.h"
#include "platform/x11/dbus_library.h"
#include "platform/x11/element_events.h"
#include "platform/x11/monitors.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// A call awaiting its reply.
enum class Ask {
    properties, name, description, childCount, role, state, interfaces, children, extents, actions, actionName, textLength, text, value, pid,
    toolkit, version, parent, index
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
    const DbusLibrary* lib = nullptr;
    GDBusConnection* connection = nullptr;
    GMainContext* context = nullptr;
    // References handed out: the text "e<N>" names objects[N - 1] for the life of the connection.
    std::map<std::pair<std::string, std::string>, size_t> refs;
    std::vector<ObjectId> objects;
    bool eventsRegistered = false;
    // Applications whose bridge cannot answer for all of an element's properties at once (Qt 5's
    // ends the application), by bus name: their elements are asked one property at a time.
    std::set<std::string, std::less<>> oneByOne;
    // Whole-window snapshots kept for the next request, the most recently made last.
    std::vector<struct KeptTree> kept;
};

static std::mutex busLock;
static Bus bus;

// The events each application (by bus name) has sent, taken on GLib's own thread as they arrive,
// under a lock of their own: a snapshot kept of a window holds while its application has sent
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
static EventLog events;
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

// The accessibility bus's address: the one the launcher publishes on the root window, else the
// one the session bus's launcher service gives; empty when neither answers.
static std::string accessibilityBusAddress(const DbusLibrary& lib)
{
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
    if (const xcb_screen_t* s = screen()) {
        if (const auto property = readProperty(s->root, atom("AT_SPI_BUS")); property && !property->bytes.empty())
            return property->bytes;
    }
    const std::string session = sessionBusAddress();
    if (session.empty()) return {};
    GDBusConnection* connection = lib.g_dbus_connection_new_for_address_sync(
        session.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection) return {};
    std::string address;
    GVariant* reply = lib.g_dbus_connection_call_sync(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
                                                      nullptr, nullptr);
    if (reply) {
        if (std::strcmp(lib.g_variant_get_type_string(reply), "(s)") == 0) {
            GVariant* text = lib.g_variant_get_child_value(reply, 0);
            address = lib.g_variant_get_string(text, nullptr);
            lib.g_variant_unref(text);
        }
        lib.g_variant_unref(reply);
    }
    lib.g_object_unref(connection);
    return address;
}

// The connection, made on first use and again once it closed.
static platform::Status connect()
{
    if (!bus.lib) bus.lib = dbusLibrary();
    if (!bus.lib) return failure(Fault::unsupported, "GLib's D-Bus library (libgio-2.0.so.0) cannot be loaded");
    const DbusLibrary& lib = *bus.lib;
    if (bus.connection && !lib.g_dbus_connection_is_closed(bus.connection)) return {};
    if (bus.connection) {
        lib.g_object_unref(bus.connection);
        bus.connection = nullptr;
        bus.refs.clear();
        bus.objects.clear();
        bus.eventsRegistered = false;
        bus.oneByOne.clear();
        bus.kept.clear();
    }
    if (!bus.context) bus.context = lib.g_main_context_new();
    const std::string address = accessibilityBusAddress(lib);
    if (address.empty()) return failure(Fault::noDesktop, noBus);
    bus.connection = lib.g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus.connection) return failure(Fault::noDesktop, noBus);
    return {};
}

// A GVariant owned here.
struct Variant {
    GVariant* value = nullptr;
    explicit Variant(GVariant* v = nullptr) : value(v) {}
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant()
    {
        if (value) bus.lib->g_variant_unref(value);
    }
    bool is(const char* type) const { return value && std::strcmp(bus.lib->g_variant_get_type_string(value), type) == 0; }
    Variant child(size_t index) const { return Variant(bus.lib->g_variant_get_child_value(value, index)); }
    size_t size() const { return bus.lib->g_variant_n_children(value); }
    std::string text() const { return bus.lib->g_variant_get_string(value, nullptr); }
    Variant inner() const { return Variant(bus.lib->g_variant_get_variant(value)); }
};

static ObjectId objectIdOf(const Variant& pair)
{
    return {pair.child(0).text(), pair.child(1).text()};
}

static bool isNullObject(const ObjectId& id)
{
    return id.bus.empty() || id.path == "/org/a11y/atspi/null";
}

// Errors that mean the element or its application is no longer there.
static bool meansGone(const GError* error)
{
    const DbusLibrary& lib = *bus.lib;
    if (error->domain != lib.g_dbus_error_quark()) return false;
    return error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
           error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           (error->code == G_DBUS_ERROR_UNKNOWN_METHOD && std::strstr(error->message, "No such object") != nullptr);
}

// A set of calls in flight whose replies fill in nodes; run() waits for all of them or the deadline.
class Walk {
public:
    Walk(int depth, Clock::time_point deadline) : maxDepth_(depth), deadline_(deadline)
    {
        cancellable_ = bus.lib->g_cancellable_new();
    }
    ~Walk()
    {
        dropQueued();
        bus.lib->g_object_unref(cancellable_);
    }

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
            call(index, Ask::name, id, propertiesInterface, "Get", g("(ss)", accessibleInterface, "Name"));
            call(index, Ask::description, id, propertiesInterface, "Get", g("(ss)", accessibleInterface, "Description"));
            call(index, Ask::childCount, id, propertiesInterface, "Get", g("(ss)", accessibleInterface, "ChildCount"));
        } else {
            call(index, Ask::properties, id, propertiesInterface, "GetAll", g("(s)", accessibleInterface));
        }
        call(index, Ask::role, id, accessibleInterface, "GetRole", nullptr);
        call(index, Ask::state, id, accessibleInterface, "GetState", nullptr);
        if (readsEverything || extentsAlways) call(index, Ask::extents, id, "org.a11y.atspi.Component", "GetExtents", g("(u)", 0u));
        if (readsEverything) {
            call(index, Ask::interfaces, id, accessibleInterface, "GetInterfaces", nullptr);
            call(index, Ask::actions, id, "org.a11y.atspi.Action", "GetActions", nullptr);
        }
    }

    // Sends the call, or queues it while many are in flight: each holds a message and its
    // bookkeeping until answered, and the application answers one at a time however many wait.
    void call(long index, Ask ask, const ObjectId& id, const char* interface, const char* method, GVariant* parameters,
              int slot = -1)
    {
        ++pending_;
        if (inFlight_ >= mostInFlight) {
            queued_.push_back({index, ask, id, interface, method, parameters, slot});
            return;
        }
        send({index, ask, id, interface, method, parameters, slot});
    }

    // Waits for every reply, or for the deadline, past which what is still unanswered is dropped.
    // (The calls carry no timeout of their own: each would add a timer that every turn of the
    // loop looks at, which made a walk of 500 elements take seconds.)
    void run()
    {
        const DbusLibrary& lib = *bus.lib;
        GSource* timer = nullptr;
        const auto now = Clock::now();
        if (deadline_ != Clock::time_point::max()) {
            const auto left = deadline_ > now ? std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count() : 0;
            timer = lib.g_timeout_source_new(guint(std::min<int64_t>(left, INT_MAX)));
            lib.g_source_set_callback(timer, expired, this, nullptr);
            lib.g_source_attach(timer, bus.context);
        }
        while (pending_ > 0) {
            if (expired_ && !cancelled_) {
                cancelled_ = true;
                complete = false;
                dropQueued();
                lib.g_cancellable_cancel(cancellable_);
            }
            lib.g_main_context_iteration(bus.context, TRUE);
        }
        if (timer) {
            lib.g_source_destroy(timer);
            lib.g_source_unref(timer);
        }
    }

    static GVariant* g(const char* format, const char* text) { return bus.lib->g_variant_new(format, text); }
    static GVariant* g(const char* format, const char* first, const char* second)
    {
        return bus.lib->g_variant_new(format, first, second);
    }
    static GVariant* g(const char* format, unsigned number) { return bus.lib->g_variant_new(format, number); }

private:
    // A call not yet sent; the interface and method names are static text.
    struct Queued {
        long index;
        Ask ask;
        ObjectId id;
        const char* interface;
        const char* method;
        GVariant* parameters;  // floating until sent
        int slot;
    };

    void send(const Queued& queued)
    {
        ++inFlight_;
        auto* request = new Request{this, queued.index, queued.ask, queued.slot};
        bus.lib->g_dbus_connection_call(bus.connection, queued.id.bus.c_str(), queued.id.path.c_str(), queued.interface,
                                        queued.method, queued.parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                        G_MAXINT, cancellable_, replied, request);
    }

    // Drops the calls not yet sent, once the deadline has passed.
    void dropQueued()
    {
        for (const Queued& queued : queued_) {
            if (queued.parameters) bus.lib->g_variant_unref(bus.lib->g_variant_ref_sink(queued.parameters));
            --pending_;
        }
        queued_.clear();
    }

    struct Request {
        Walk* walk;
        long node;
        Ask ask;
        int slot;  // which of the element's actions a name is asked for
    };

    static gboolean expired(gpointer data)
    {
        static_cast<Walk*>(data)->expired_ = true;
        return G_SOURCE_REMOVE;
    }

    static void replied(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* request = static_cast<Request*>(data);
        GError* error = nullptr;
        Variant reply(bus.lib->g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error));
        Walk& walk = *request->walk;
        --walk.pending_;
        --walk.inFlight_;
        if (request->node >= 0)
            walk.receive(walk.nodes[size_t(request->node)], request->node, request->ask, request->slot, reply, error);
        if (error) bus.lib->g_error_free(error);
        delete request;
        while (!walk.cancelled_ && walk.inFlight_ < mostInFlight && !walk.queued_.empty()) {
            const Queued next = walk.queued_.front();
            walk.queued_.pop_front();
            walk.send(next);
        }
    }

    void receive(Node& node, long index, Ask ask, int slot, const Variant& reply, const GError* error)
    {
        if (error) {
            if (ask == Ask::properties || ask == Ask::name) {
                node.gone = !(error->domain == bus.lib->g_io_error_quark() &&
                              (error->code == G_IO_ERROR_CANCELLED || error->code == G_IO_ERROR_TIMED_OUT));
                if (error->domain == bus.lib->g_io_error_quark() && error->code == G_IO_ERROR_CANCELLED) complete = false;
            }
            if (ask == Ask::children) {
                node.childrenFailed = true;
                if (node.childCount > 0) complete = false;
            }
            // No states: taken as hidden, and its children are still read.
            if (ask == Ask::state && placing()) askPlace(node, index);
            return;
        }
        switch (ask) {
        case Ask::properties:
            if (!reply.is("(a{sv})")) return;
            node.answered = true;
            {
                const Variant map = reply.child(0);
                for (size_t i = 0, n = map.size(); i < n; ++i) {
                    const Variant entry = map.child(i);
                    const std::string key = entry.child(0).text();
                    const Variant value = entry.child(1).inner();
                    if (key == "Name" && value.is("s")) node.name = value.text();
                    else if (key == "Description" && value.is("s")) node.description = value.text();
                    else if (key == "ChildCount" && value.is("i")) node.childCount = bus.lib->g_variant_get_int32(value.value);
                }
            }
            askChildren(node, index);
            break;
        case Ask::name:
        case Ask::description:
            if (!reply.is("(v)")) return;
            if (const Variant text = reply.child(0).inner(); text.is("s")) (ask == Ask::name ? node.name : node.description) = text.text();
            if (ask == Ask::name) node.answered = true;
            break;
        case Ask::childCount:
            if (!reply.is("(v)")) return;
            if (const Variant count = reply.child(0).inner(); count.is("i")) node.childCount = bus.lib->g_variant_get_int32(count.value);
            askChildren(node, index);
            break;
        case Ask::role:
            if (reply.is("(u)")) node.role = bus.lib->g_variant_get_uint32(reply.child(0).value);
            node.roleKnown = true;
            followUp(node, index);
            break;
        case Ask::state:
            if (reply.is("(au)")) {
                const Variant list = reply.child(0);
                for (size_t i = 0; i < std::min<size_t>(2, list.size()); ++i)
                    node.states[i] = bus.lib->g_variant_get_uint32(list.child(i).value);
            }
            node.statesKnown = true;
            if (placing()) askPlace(node, index);
            break;
        case Ask::interfaces:
            if (reply.is("(as)")) {
                const Variant list = reply.child(0);
                for (size_t i = 0, n = list.size(); i < n; ++i) node.interfaces.push_back(list.child(i).text());
            }
            node.interfacesKnown = true;
            break;
        case Ask::extents:
            if (reply.is("((iiii))")) {
                const Variant box = reply.child(0);
                for (size_t i = 0; i < 4; ++i) node.extents[i] = bus.lib->g_variant_get_int32(box.child(i).value);
            }
            break;
        case Ask::actions:
            if (reply.is("(a(sss))")) {
                const Variant list = reply.child(0);
                for (size_t i = 0, n = list.size(); i < n; ++i) node.actionNames.push_back(list.child(i).child(0).text());
                // Firefox's bridge lists every action as ";;": each name is asked for on its own.
                for (size_t i = 0; i < node.actionNames.size(); ++i)
                    if (node.actionNames[i].find(';') != std::string::npos)
                        call(index, Ask::actionName, node.id, "org.a11y.atspi.Action", "GetName",
                             bus.lib->g_variant_new("(i)", int(i)), int(i));
            }
            break;
        case Ask::actionName:
            if (reply.is("(s)") && slot >= 0 && size_t(slot) < node.actionNames.size())
                node.actionNames[size_t(slot)] = reply.child(0).text();
            break;
        case Ask::children:
            if (reply.is("(a(so))")) {
                const Variant list = reply.child(0);
                for (size_t i = 0, n = list.size(); i < n; ++i) {
                    ObjectId child = objectIdOf(list.child(i));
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
            if (!reply.is("(v)")) break;
            if (const Variant count = reply.child(0).inner(); count.is("i")) {
                const int32_t length = std::clamp(bus.lib->g_variant_get_int32(count.value), 0, mostValueCharacters);
                if (length == 0) node.value = "";
                else call(index, Ask::text, node.id, "org.a11y.atspi.Text", "GetText", bus.lib->g_variant_new("(ii)", 0, length));
            }
            break;
        case Ask::text:
            if (reply.is("(s)")) node.value = reply.child(0).text();
            break;
        case Ask::value:
            if (reply.is("(v)")) {
                const Variant number = reply.child(0).inner();
                if (number.is("d")) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%.15g", bus.lib->g_variant_get_double(number.value));
                    node.value = text;
                }
            }
            break;
        case Ask::pid:
            if (reply.is("(u)")) node.pid = bus.lib->g_variant_get_uint32(reply.child(0).value);
            break;
        case Ask::parent:
            if (reply.is("(v)")) {
                const Variant pair = reply.child(0).inner();
                if (pair.is("(so)")) node.parentId = objectIdOf(pair);
            }
            break;
        case Ask::index:
            if (reply.is("(i)")) node.indexInParent = bus.lib->g_variant_get_int32(reply.child(0).value);
            break;
        case Ask::toolkit:
        case Ask::version:
            if (reply.is("(v)")) {
                const Variant text = reply.child(0).inner();
                if (text.is("s")) (ask == Ask::toolkit ? node.toolkit : node.version) = text.text();
            }
            break;
        }
    }

    // Once the role is known: the actions of the elements that may have some, and the value of
    // those that have one, never of a password field.
    void followUp(Node& node, long index)
    {
        const std::string role = roleName(node);
        if (!readsEverything && !passive(role) && (!node.interfacesKnown || hasInterface(node, "org.a11y.atspi.Action")))
            call(index, Ask::actions, node.id, "org.a11y.atspi.Action", "GetActions", nullptr);
        if (role == "password text") return;
        if (role == "slider" || role == "spin button" || role == "dial" || role == "scroll bar" ||
            role == "progress bar" || role == "level bar") {
            call(index, Ask::value, node.id, propertiesInterface, "Get",
                 bus.lib->g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue"));
        } else if (role == "text" || role == "entry" || role == "editbar" || role == "combo box" ||
                   role == "terminal" || role == "autocomplete") {
            call(index, Ask::textLength, node.id, propertiesInterface, "Get",
                 g("(ss)", "org.a11y.atspi.Text", "CharacterCount"));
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
        call(index, Ask::children, node.id, accessibleInterface, "GetChildren", nullptr);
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
        if (!node.offScreen) call(index, Ask::extents, node.id, "org.a11y.atspi.Component", "GetExtents", g("(u)", 0u));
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
        if (extentsAlways) call(index, Ask::extents, node.id, "org.a11y.atspi.Component", "GetExtents", g("(u)", 0u));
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
    GCancellable* cancellable_ = nullptr;
    long pending_ = 0;   // calls sent or queued, not yet answered
    long inFlight_ = 0;  // calls sent, not yet answered
    std::deque<Queued> queued_;
    bool expired_ = false;
    bool cancelled_ = false;
    std::set<std::pair<std::string, std::string>> seen_;
};

// Pushes the bus's context as the thread's default while calls are made, so that their replies
// are dispatched where Walk::run reads them.
class ContextScope {
public:
    ContextScope() { bus.lib->g_main_context_push_thread_default(bus.context); }
    ~ContextScope() { bus.lib->g_main_context_pop_thread_default(bus.context); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

// What a window from the window list is on the bus: its application and its top-level element.
struct Match {
    std::string application;  // bus name
    ObjectId frame;
    std::vector<ObjectId> others;  // the application's other shown top-level elements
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
// elements, the one at the window's place (or with its title).
static platform::Result<Match> matchWindow(const platform::ElementWindow& window)
{
    const DbusLibrary& lib = *bus.lib;
    ContextScope scope;
    Walk apps(1, Clock::now() + std::chrono::seconds(5));
    const long registry = apps.add({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}, -1, 0);
    apps.call(registry, Ask::children, apps.nodes[0].id, accessibleInterface, "GetChildren", nullptr);
    apps.readsChildren = false;
    // The registry's children arrive as nodes; reading them is held back until their pids are known.
    apps.run();
    // No registry answers: no accessibility bus behind the address.
    if (apps.nodes[0].childrenFailed) return failure(Fault::noDesktop, noBus);
    Walk pids(0, Clock::now() + std::chrono::seconds(5));
    pids.readsChildren = false;
    for (const ObjectId& app : apps.nodes[0].childIds) {
        const long at = pids.add(app, -1, 0);
        if (at < 0) continue;
        pids.call(at, Ask::pid, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                  "GetConnectionUnixProcessID", lib.g_variant_new("(s)", app.bus.c_str()));
        pids.call(at, Ask::toolkit, app, propertiesInterface, "Get",
                  lib.g_variant_new("(ss)", "org.a11y.atspi.Application", "ToolkitName"));
        pids.call(at, Ask::version, app, propertiesInterface, "Get",
                  lib.g_variant_new("(ss)", "org.a11y.atspi.Application", "Version"));
    }
    pids.run();
    for (const Node& app : pids.nodes)
        if (lower(app.toolkit) == "qt") bus.oneByOne.insert(app.id.bus);
    std::vector<Node> owners;
    for (const Node& app : pids.nodes)
        if (window.pid > 0 && app.pid == uint32_t(window.pid)) owners.push_back(app);
    if (owners.empty())
        return failure(Fault::unsupported,
                       "the window's application shows no accessibility elements (it may have been started "
                       "without the accessibility bus, or with NO_AT_BRIDGE=1)");

    const auto client = clientRectangle(window.id);
    if (!client) return failure(Fault::gone, "no such window");

    // Every top-level element of the owning applications, read without its children.
    Walk tops(1, Clock::now() + std::chrono::seconds(5));
    for (const Node& owner : owners) {
        const long at = tops.add(owner.id, -1, 0);
        if (at < 0) continue;
        tops.nodes[size_t(at)].toolkit = owner.toolkit;
        tops.nodes[size_t(at)].version = owner.version;
        tops.call(at, Ask::children, owner.id, accessibleInterface, "GetChildren", nullptr);
    }
    tops.readsChildren = false;
    tops.run();
    const size_t applications = tops.nodes.size();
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
    Match match;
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


// The application's own list of its elements, in one call; nothing when it keeps none (Qt lists
// none, older bridges answer in another form) or does not answer within half the time left, the
// other half being kept for walking without it.
static std::optional<ItemCache> readItems(const std::string& application, Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count() / 2;
    if (left <= 0) return std::nullopt;
    GError* error = nullptr;
    const Variant reply(bus.lib->g_dbus_connection_call_sync(
        bus.connection, application.c_str(), "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, int(std::min<int64_t>(left, callTimeoutMs)), nullptr, &error));
    if (error) {
        bus.lib->g_error_free(error);
        return std::nullopt;
    }
    if (!reply.is("(a((so)(so)(so)iiassusau))")) return std::nullopt;
    ItemCache cache;
    cache.application = application;
    const Variant list = reply.child(0);
    for (size_t i = 0, n = list.size(); i < n; ++i) {
        const Variant entry = list.child(i);
        const ObjectId self = objectIdOf(entry.child(0));
        if (self.bus != application && self.bus.size() > 0) continue;
        CachedItem item;
        item.path = self.path;
        if (const ObjectId parent = objectIdOf(entry.child(2)); parent.bus == self.bus) item.parent = parent.path;
        item.index = bus.lib->g_variant_get_int32(entry.child(3).value);
        item.childCount = bus.lib->g_variant_get_int32(entry.child(4).value);
        const Variant interfaces = entry.child(5);
        for (size_t k = 0, m = interfaces.size(); k < m; ++k) item.interfaces.push_back(interfaces.child(k).text());
        item.name = entry.child(6).text();
        item.role = bus.lib->g_variant_get_uint32(entry.child(7).value);
        item.description = entry.child(8).text();
        const Variant states = entry.child(9);
        for (size_t k = 0; k < std::min<size_t>(2, states.size()); ++k)
            item.states[k] = bus.lib->g_variant_get_uint32(states.child(k).value);
        cache.items.emplace(item.path, std::move(item));
    }
    for (const auto& [path, item] : cache.items)
        if (!item.parent.empty()) cache.childrenOf[item.parent].push_back(&item);
    return cache;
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
        ContextScope scope;
        const long at = walk.add(id, -1, 0);
        walk.read(at);
        walk.call(at, Ask::parent, id, propertiesInterface, "Get",
                  bus.lib->g_variant_new("(ss)", accessibleInterface, "Parent"));
        walk.call(at, Ask::index, id, accessibleInterface, "GetIndexInParent", nullptr);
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
        ContextScope scope;
        const long at = walk.add(*single.node.parentId, -1, 0);
        walk.call(at, Ask::interfaces, walk.nodes[0].id, accessibleInterface, "GetInterfaces", nullptr);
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

// A call whose reply is awaited here: the reply, or the failure in our words.
static platform::Result<std::shared_ptr<Variant>> callNow(const ObjectId& id, const char* interface, const char* method,
                                                          GVariant* parameters)
{
    GError* error = nullptr;
    auto reply = std::make_shared<Variant>(bus.lib->g_dbus_connection_call_sync(
        bus.connection, id.bus.c_str(), id.path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, &error));
    if (!error) return reply;
    const bool gone = meansGone(error);
    const bool late = error->domain == bus.lib->g_io_error_quark() && error->code == G_IO_ERROR_TIMED_OUT;
    const bool unknown = error->domain == bus.lib->g_dbus_error_quark() &&
                         (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_NOT_SUPPORTED);
    bus.lib->g_error_free(error);
    if (gone) return failure(Fault::gone, "the element is gone");
    if (late) return failure(Fault::timedOut, "the application did not answer in time");
    if (unknown) return failure(Fault::unsupported, "the element does not offer this");
    return failure(Fault::refused, "the application refused");
}

// A call that answers true when it did what was asked.
static platform::Status callForYes(const ObjectId& id, const char* interface, const char* method, GVariant* parameters)
{
    auto reply = callNow(id, interface, method, parameters);
    if (!reply) return reply.error();
    if ((*reply)->is("(b)") && !bus.lib->g_variant_get_boolean((*reply)->child(0).value))
        return failure(Fault::refused, "the application refused");
    return {};
}

static Event eventOf(GDBusMessage* message, std::string_view interface, const char* member)
{
    const DbusLibrary& lib = *bus.lib;
    Event event;
    event.member = member ? member : "";
    if (const char* path = lib.g_dbus_message_get_path(message)) event.path = path;
    GVariant* body = lib.g_dbus_message_get_body(message);  // the message's own
    const auto typeIs = [&](GVariant* value, const char* type) {
        return value && std::strcmp(lib.g_variant_get_type_string(value), type) == 0;
    };
    if (interface == "org.a11y.atspi.Event.Object") {
        if (!typeIs(body, "(siiva{sv})")) return event;
        event.kind = Event::Kind::object;
        event.detail = Variant(lib.g_variant_get_child_value(body, 0)).text();
        event.number = lib.g_variant_get_int32(Variant(lib.g_variant_get_child_value(body, 1)).value);
        event.hasNumber = true;
        if (event.member == "PropertyChange") {
            const Variant value = Variant(lib.g_variant_get_child_value(body, 3)).inner();
            event.hasNumber = false;
            if (value.is("s")) {
                event.text = value.text();
            } else if (value.is("(so)")) {
                event.text = value.child(1).text();
            } else if (value.is("u")) {
                event.number = int32_t(lib.g_variant_get_uint32(value.value));
                event.hasNumber = true;
            }
        }
    } else if (interface == "org.a11y.atspi.Event.Window") {
        event.kind = Event::Kind::window;
    } else if (interface == "org.a11y.atspi.Event.Focus") {
        event.kind = Event::Kind::focus;
    } else if (interface == "org.a11y.atspi.Cache" && event.member == "AddAccessible") {
        // One whose shape is not known counts as a change.
        if (!typeIs(body, "(((so)(so)(so)iiassusau))")) return event;
        event.kind = Event::Kind::added;
        const Variant item(lib.g_variant_get_child_value(body, 0));
        event.path = item.child(0).child(1).text();
        event.text = item.child(2).child(1).text();
    } else if (interface == "org.a11y.atspi.Cache" && event.member == "RemoveAccessible") {
        if (!typeIs(body, "((so))")) return event;
        event.kind = Event::Kind::removed;
        event.path = Variant(lib.g_variant_get_child_value(body, 0)).child(1).text();
    }
    return event;
}

// Takes every accessibility event that arrives; the message goes on to any subscription.
static GDBusMessage* countEvent(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    const DbusLibrary& lib = *bus.lib;
    if (!incoming || lib.g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
    const char* interface = lib.g_dbus_message_get_interface(message);
    const char* sender = lib.g_dbus_message_get_sender(message);
    if (!interface || !sender || std::strncmp(interface, "org.a11y.atspi.", 15) != 0) return message;
    {
        std::lock_guard<std::mutex> hold(events.lock);
        if (!events.senders.count(sender)) return message;
    }
    Event event = eventOf(message, interface, lib.g_dbus_message_get_member(message));
    std::lock_guard<std::mutex> hold(events.lock);
    const auto at = events.senders.find(sender);
    if (at == events.senders.end()) return message;
    EventLog::Sender& log = at->second;
    ++log.sent;
    log.recent.push_back(std::move(event));
    if (log.recent.size() > mostRememberedEvents) log.recent.pop_front();
    return message;
}

static void changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data)
{
    *static_cast<bool*>(data) = true;
}

// Asks the applications to report changes of their elements: they send events only while a
// listener is registered for them.
static void registerForEvents()
{
    if (bus.eventsRegistered) return;
    bus.lib->g_dbus_connection_add_filter(bus.connection, countEvent, nullptr, nullptr);
    // The bus passes on the events of every application, which the filter counts.
    for (const char* rule : {"type='signal',interface='org.a11y.atspi.Event.Object'",
                             "type='signal',interface='org.a11y.atspi.Event.Window'",
                             "type='signal',interface='org.a11y.atspi.Event.Focus'",
                             "type='signal',interface='org.a11y.atspi.Cache'"}) {
        GError* error = nullptr;
        Variant reply(bus.lib->g_dbus_connection_call_sync(
            bus.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
            bus.lib->g_variant_new("(s)", rule), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
        if (error) bus.lib->g_error_free(error);
    }
    const ObjectId registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/registry"};
    for (const char* event : {"object:", "window:"}) {
        GError* error = nullptr;
        Variant reply(bus.lib->g_dbus_connection_call_sync(
            bus.connection, registry.bus.c_str(), registry.path.c_str(), "org.a11y.atspi.Registry", "RegisterEvent",
            bus.lib->g_variant_new("(s@ass)", event, bus.lib->g_variant_new("as", nullptr), ""), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error));
        if (error) {
            // Registries before 2.46 take the event alone.
            bus.lib->g_error_free(error);
            error = nullptr;
            Variant old(bus.lib->g_dbus_connection_call_sync(
                bus.connection, registry.bus.c_str(), registry.path.c_str(), "org.a11y.atspi.Registry",
                "RegisterEvent", bus.lib->g_variant_new("(s)", event), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                nullptr, &error));
            if (error) bus.lib->g_error_free(error);
        }
    }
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
    GError* error = nullptr;
    const Variant reply(bus.lib->g_dbus_connection_call_sync(
        bus.connection, kept.frame.bus.c_str(), kept.frame.path.c_str(), accessibleInterface, "GetState", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, &error));
    if (error) {
        bus.lib->g_error_free(error);
        return std::nullopt;
    }
    if (!reply.is("(au)")) return std::nullopt;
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
    auto match = matchWindow(window);
    if (!match) return match.error();
    std::set<std::string> followed{match->application};
    for (const KeptTree& kept : bus.kept) followed.insert(kept.application);
    followEventsOf(followed);
    const uint64_t eventsBefore = eventsSentBy(match->application);
    const Point origin = primaryOrigin();

    const auto items = readItems(match->application, limits.deadline);
    Walk walk(limits.depth, limits.deadline);
    if (items) walk.items = &*items;
    if (from) {
        from->dx = match->frame.dx;
        from->dy = match->frame.dy;
    }
    std::vector<long> others;
    {
        ContextScope scope;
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
        if (index >= 0) return callForYes(id, "org.a11y.atspi.Action", "DoAction", bus.lib->g_variant_new("(i)", index));
        if (word == "focus") return callForYes(id, "org.a11y.atspi.Component", "GrabFocus", nullptr);
        // Anywhere in view.
        if (word == "scrollTo") return callForYes(id, "org.a11y.atspi.Component", "ScrollTo", bus.lib->g_variant_new("(u)", 4u));
        if (word == "select" && parent && single->node.indexInParent >= 0)
            return callForYes(*single->node.parentId, "org.a11y.atspi.Selection", "SelectChild",
                              bus.lib->g_variant_new("(i)", single->node.indexInParent));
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
                          bus.lib->g_variant_new("(s)", value.c_str()));
    if (hasInterface(node, "org.a11y.atspi.Value")) {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (value.empty() || !end || *end != '\0' || !std::isfinite(number))
            return failure(Fault::invalid, "the element takes a number");
        auto reply = callNow(id, propertiesInterface, "Set",
                             bus.lib->g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue",
                                                    bus.lib->g_variant_new_double(number)));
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
    const DbusLibrary& lib = *bus.lib;
    ContextScope scope;
    bool seen = false;
    const guint subscription = lib.g_dbus_connection_signal_subscribe(
        bus.connection, match->application.c_str(), nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        changed, &seen, nullptr);
    bool expired = false;
    const auto now = Clock::now();
    const auto left = deadline > now ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count() : 0;
    GSource* timer = lib.g_timeout_source_new(guint(std::min<int64_t>(left, INT_MAX)));
    lib.g_source_set_callback(
        timer, [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    lib.g_source_attach(timer, bus.context);
    // Asked every few milliseconds whether the caller still wants the wait.
    struct Asking {
        bool (*stopWaiting)();
        bool* expired;
    } asking{stopWaiting, &expired};
    GSource* asker = lib.g_timeout_source_new(10);
    lib.g_source_set_callback(
        asker, [](gpointer data) -> gboolean {
            auto* a = static_cast<Asking*>(data);
            if (!a->stopWaiting()) return G_SOURCE_CONTINUE;
            *a->expired = true;
            return G_SOURCE_REMOVE;
        },
        &asking, nullptr);
    lib.g_source_attach(asker, bus.context);
    while (!seen && !expired && !stopWaiting()) lib.g_main_context_iteration(bus.context, TRUE);
    lib.g_source_destroy(asker);
    lib.g_source_unref(asker);
    lib.g_source_destroy(timer);
    lib.g_source_unref(timer);
    lib.g_dbus_connection_signal_unsubscribe(bus.connection, subscription);
    // Signals already queued for the subscription are dropped with it.
    while (lib.g_main_context_iteration(bus.context, FALSE)) {
    }
    return seen;
}

}  // namespace platform
