// deskhand-probe: the test client of the end-to-end tests. It opens one window and logs every
// event that window receives, one JSON object per line, so a test can judge from the client's
// side what the agent did: which keys and text arrived, where the pointer clicked, whether the
// window was focused, moved or unmapped.
//
//   deskhand-probe --title T --size WxH [--pos X,Y] [--second-title T2] [--log FILE]
//                  [--pattern quadrants] [--icon quadrants] [--min-size WxH]
//   deskhand-probe --dock top:PX|bottom:PX [--log FILE]
//   deskhand-probe --panel WxH+X+Y [--strut L,R,T,B,LS,LE,RS,RE,TS,TE,BS,BE] [--title T] [--log FILE]
//   deskhand-probe --held
//   deskhand-probe --lock-group N
//
// --pattern paints red, green, blue and white quadrants over the top four fifths of the window
// and a grey ramp from black (left) to white (right) below them, for capture tests. --icon
// publishes a _NET_WM_ICON with a 16-pixel yellow square and a 48-pixel image of quadrants
// (half-transparent red at the top left, then green, blue and white), for icon tests.
//
// --held prints what the server holds down now, as one JSON line, and exits: the keycodes of
// the keys down ("keys"), and the pointer's button and modifier state mask ("state").
// --lock-group makes keyboard group N (0 to 3) the locked one, as a layout switch key would, and
// exits once the server has done it.
//
// In dock mode the window is a dock spanning the screen width that reserves that edge, the way
// a panel does, so tests see a visible frame smaller than the monitor. A --panel is a dock at
// that rectangle of the root window; with --strut it publishes those _NET_WM_STRUT_PARTIAL values
// (and the first four as _NET_WM_STRUT), as a panel on one monitor of several does; without, it
// reserves nothing itself, as jwm's tray. --min-size gives the window that minimum size in its
// size hints. --second-title opens a
// second window of the same size in the same process (an application with two windows); its
// events are not logged.
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
// xcb's XKB header names a struct field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class DockEdge { none, top, bottom };

struct Options {
    std::string title = "deskhand-probe";
    uint32_t width = 400;
    uint32_t height = 300;
    bool hasPosition = false;
    int x = 0;
    int y = 0;
    std::string logPath;  // empty: standard output
    DockEdge dock = DockEdge::none;
    uint32_t dockThickness = 0;
    bool panel = false;           // a dock at x, y, width, height
    std::vector<uint32_t> strut;  // the panel's strut; empty: none
    uint32_t minWidth = 0, minHeight = 0;  // 0: no minimum size
    std::string secondTitle;  // empty: one window
    bool pattern = false;  // paint the capture test pattern
    bool icon = false;     // publish the icon test images
};

// The keyboard as the server describes it, rebuilt whenever the server's keymap changes so that
// characters bound to spare keycodes are looked up with the map in force when they arrive.
struct Keyboard {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    // Modifiers and layout as the XKB state events report them, in step with the event stream.
    xkb_state* state = nullptr;
    // The state a key event is looked up in: its own modifiers over the layout of `state`.
    xkb_state* lookup = nullptr;
    int32_t deviceId = -1;
    uint8_t firstEvent = 0;  // XKB events arrive with this response type
};

struct Atoms {
    xcb_atom_t utf8String, netWmName, netWmPid, wmProtocols, wmDeleteWindow, netWmWindowType,
        netWmWindowTypeDock, netWmStrut, netWmStrutPartial, netWmDesktop;
};

FILE* logFile = stdout;
xcb_connection_t* conn = nullptr;
// Nothing is logged before the window is mapped: the first line a test reads says it is ready.
bool logging = false;

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr,
                 "deskhand-probe: %s\n"
                 "usage: deskhand-probe --title T --size WxH [--pos X,Y] [--second-title T2] [--log FILE]\n"
                 "                      [--pattern quadrants] [--icon quadrants]\n"
                 "       deskhand-probe --dock top:PX|bottom:PX [--log FILE]\n"
                 "       deskhand-probe --panel WxH+X+Y [--strut 12 values] [--title T] [--log FILE]\n",
                 problem);
    std::exit(2);
}

bool parsePair(const char* text, char separator, long& a, long& b)
{
    char* end = nullptr;
    a = std::strtol(text, &end, 10);
    if (end == text || *end != separator) return false;
    const char* second = end + 1;
    b = std::strtol(second, &end, 10);
    return end != second && *end == '\0';
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) usage("every option takes a value");
        const char* value = argv[++i];
        long a = 0, b = 0;
        if (arg == "--title") {
            options.title = value;
        } else if (arg == "--size") {
            if (!parsePair(value, 'x', a, b) || a <= 0 || b <= 0 || a > 32767 || b > 32767)
                usage("--size takes WxH");
            options.width = uint32_t(a);
            options.height = uint32_t(b);
        } else if (arg == "--pos") {
            if (!parsePair(value, ',', a, b) || a < SHRT_MIN || a > SHRT_MAX || b < SHRT_MIN || b > SHRT_MAX)
                usage("--pos takes X,Y");
            options.hasPosition = true;
            options.x = int(a);
            options.y = int(b);
        } else if (arg == "--min-size") {
            if (!parsePair(value, 'x', a, b) || a <= 0 || b <= 0 || a > 32767 || b > 32767)
                usage("--min-size takes WxH");
            options.minWidth = uint32_t(a);
            options.minHeight = uint32_t(b);
        } else if (arg == "--panel") {
            int w = 0, h = 0, x = 0, y = 0, used = 0;
            if (std::sscanf(value, "%dx%d%d%d%n", &w, &h, &x, &y, &used) != 4 || value[used] != '\0' || w <= 0 ||
                h <= 0 || w > 32767 || h > 32767 || x < SHRT_MIN || x > SHRT_MAX || y < SHRT_MIN || y > SHRT_MAX)
                usage("--panel takes WxH+X+Y");
            options.panel = true;
            options.width = uint32_t(w);
            options.height = uint32_t(h);
            options.x = x;
            options.y = y;
        } else if (arg == "--strut") {
            options.strut.clear();
            for (const char* p = value; *p;) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(p, &end, 10);
                if (end == p || v > 0xFFFFFFFFul || (*end != ',' && *end != '\0')) usage("--strut takes 12 numbers");
                options.strut.push_back(uint32_t(v));
                p = *end ? end + 1 : end;
            }
            if (options.strut.size() != 12) usage("--strut takes 12 numbers");
        } else if (arg == "--second-title") {
            options.secondTitle = value;
        } else if (arg == "--pattern" || arg == "--icon") {
            if (std::string_view(value) != "quadrants") usage("--pattern and --icon take quadrants");
            (arg == "--pattern" ? options.pattern : options.icon) = true;
        } else if (arg == "--log") {
            options.logPath = value;
        } else if (arg == "--dock") {
            const std::string_view v = value;
            const auto colon = v.find(':');
            const std::string_view edge = v.substr(0, colon);
            char* end = nullptr;
            const long thickness = colon == v.npos ? 0 : std::strtol(value + colon + 1, &end, 10);
            if (thickness <= 0 || thickness > 32767 || *end != '\0') usage("--dock takes top:PX or bottom:PX");
            if (edge == "top") options.dock = DockEdge::top;
            else if (edge == "bottom") options.dock = DockEdge::bottom;
            else usage("--dock takes top:PX or bottom:PX");
            options.dockThickness = uint32_t(thickness);
        } else {
            usage("unknown option");
        }
    }
    return options;
}

// One log line under construction: a JSON object written field by field.
class LogLine {
public:
    explicit LogLine(const char* event) { text_ = "{\"event\":\"" + std::string(event) + '"'; }

    LogLine& number(const char* key, long long value)
    {
        key_(key);
        text_ += std::to_string(value);
        return *this;
    }
    LogLine& boolean(const char* key, bool value)
    {
        key_(key);
        text_ += value ? "true" : "false";
        return *this;
    }
    LogLine& string(const char* key, std::string_view value)
    {
        key_(key);
        quote_(value);
        return *this;
    }
    LogLine& strings(const char* key, const std::vector<std::string>& values)
    {
        key_(key);
        text_ += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) text_ += ',';
            quote_(values[i]);
        }
        text_ += ']';
        return *this;
    }

    // Written and flushed at once: a test polls the file while the probe runs.
    void write()
    {
        if (!logging) return;
        text_ += "}\n";
        std::fputs(text_.c_str(), logFile);
        std::fflush(logFile);
    }

private:
    void key_(const char* key)
    {
        text_ += ",\"";
        text_ += key;
        text_ += "\":";
    }
    void quote_(std::string_view value)
    {
        text_ += '"';
        for (const unsigned char c : value) {
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += char(c);
            } else if (c < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                text_ += escaped;
            } else {
                text_ += char(c);
            }
        }
        text_ += '"';
    }

    std::string text_;
};

std::vector<xcb_atom_t> internAtoms(const std::vector<const char*>& names)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names) cookies.push_back(xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    for (auto cookie : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookie, nullptr);
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
        std::free(reply);
    }
    return atoms;
}

Atoms internAll()
{
    const auto a = internAtoms({"UTF8_STRING", "_NET_WM_NAME", "_NET_WM_PID", "WM_PROTOCOLS", "WM_DELETE_WINDOW",
                                "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STRUT",
                                "_NET_WM_STRUT_PARTIAL", "_NET_WM_DESKTOP"});
    return Atoms{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
}

std::string atomName(xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, atom), nullptr);
    if (!reply) return std::to_string(atom);
    std::string name(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

void setCardinals(xcb_window_t window, xcb_atom_t property, const std::vector<uint32_t>& values)
{
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, uint32_t(values.size()),
                        values.data());
}

// Loads the server's current keymap. The state is read from the server only the first time:
// later, the server's state may already be ahead of the events still queued (a reload caused
// by the first synthetic key can find Shift down for a key pressed before it), so the state kept
// from the state events carries over.
bool loadKeymap(Keyboard& keyboard)
{
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(keyboard.context, conn, keyboard.deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_state* state = keyboard.state ? xkb_state_new(keymap)
                                      : xkb_x11_state_new_from_device(keymap, conn, keyboard.deviceId);
    xkb_state* lookup = xkb_state_new(keymap);
    if (!state || !lookup) {
        xkb_state_unref(state);
        xkb_state_unref(lookup);
        xkb_keymap_unref(keymap);
        return false;
    }
    if (keyboard.state) {
        xkb_state* old = keyboard.state;
        xkb_state_update_mask(state, xkb_state_serialize_mods(old, XKB_STATE_MODS_DEPRESSED),
                              xkb_state_serialize_mods(old, XKB_STATE_MODS_LATCHED),
                              xkb_state_serialize_mods(old, XKB_STATE_MODS_LOCKED),
                              xkb_state_serialize_layout(old, XKB_STATE_LAYOUT_DEPRESSED),
                              xkb_state_serialize_layout(old, XKB_STATE_LAYOUT_LATCHED),
                              xkb_state_serialize_layout(old, XKB_STATE_LAYOUT_LOCKED));
    }
    xkb_state_unref(keyboard.state);
    xkb_state_unref(keyboard.lookup);
    xkb_keymap_unref(keyboard.keymap);
    keyboard.keymap = keymap;
    keyboard.state = state;
    keyboard.lookup = lookup;
    return true;
}

bool setUpKeyboard(Keyboard& keyboard)
{
    uint8_t firstEvent = 0;
    if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr))
        return false;
    keyboard.firstEvent = firstEvent;
    keyboard.deviceId = xkb_x11_get_core_keyboard_device_id(conn);
    keyboard.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (keyboard.deviceId < 0 || !keyboard.context || !loadKeymap(keyboard)) return false;

    // A new keyboard or a changed map means a new keymap; state changes keep modifiers and
    // group in step with the server.
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                              XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                              XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                          XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                          XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    details.stateDetails = details.affectState;
    xcb_generic_error_t* error = xcb_request_check(
        conn, xcb_xkb_select_events_aux_checked(conn, uint16_t(keyboard.deviceId), events, 0, 0, mapParts, mapParts,
                                                &details));
    std::free(error);
    return error == nullptr;
}

// The names of the modifier and button bits of a core event's state.
std::vector<std::string> stateNames(uint16_t state)
{
    static const char* const names[] = {"Shift", "Lock",  "Control", "Mod1", "Mod2", "Mod3", "Mod4",
                                        "Mod5",  "Button1", "Button2", "Button3", "Button4", "Button5"};
    std::vector<std::string> out;
    for (unsigned bit = 0; bit < std::size(names); ++bit)
        if (state & (1u << bit)) out.emplace_back(names[bit]);
    return out;
}

const char* focusDetailName(uint8_t detail)
{
    static const char* const names[] = {"Ancestor", "Virtual", "Inferior", "Nonlinear",
                                        "NonlinearVirtual", "Pointer", "PointerRoot", "None"};
    return detail < std::size(names) ? names[detail] : "unknown";
}

const char* focusModeName(uint8_t mode)
{
    static const char* const names[] = {"Normal", "Grab", "Ungrab", "WhileGrabbed"};
    return mode < std::size(names) ? names[mode] : "unknown";
}

void logKey(const char* event, const xcb_key_press_event_t* key, const Keyboard& keyboard)
{
    // The modifiers come from the event itself, as Xlib's lookup takes them: they are exactly
    // those in force when the key went down, whatever state events are still queued.
    const xkb_layout_index_t layout = xkb_state_serialize_layout(keyboard.state, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state_update_mask(keyboard.lookup, key->state & 0xff, 0, 0, 0, 0, layout);
    const xkb_keycode_t keycode = key->detail;
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(keyboard.lookup, keycode);
    char name[64] = "NoSymbol";
    if (keysym != XKB_KEY_NoSymbol) xkb_keysym_get_name(keysym, name, sizeof name);
    char text[64] = "";
    xkb_state_key_get_utf8(keyboard.lookup, keycode, text, sizeof text);
    LogLine(event)
        .number("keycode", keycode)
        .string("keysym", name)
        .string("text", text)
        .number("state", key->state)
        .strings("mods", stateNames(key->state))
        .number("x", key->event_x)
        .number("y", key->event_y)
        .number("time", key->time)
        .write();
}

void logButton(const char* event, const xcb_button_press_event_t* button)
{
    LogLine(event)
        .number("button", button->detail)
        .number("x", button->event_x)
        .number("y", button->event_y)
        .number("root_x", button->root_x)
        .number("root_y", button->root_y)
        .number("state", button->state)
        .strings("mods", stateNames(button->state))
        .number("time", button->time)
        .write();
}

// Applies one XKB event to the keyboard.
void handleXkbEvent(const xcb_generic_event_t* event, Keyboard& keyboard)
{
    // Every XKB event starts with these fields; xkbType tells which one it is.
    struct AnyXkbEvent {
        uint8_t response_type;
        uint8_t xkbType;
        uint16_t sequence;
        xcb_timestamp_t time;
        uint8_t deviceID;
    };
    const auto* any = reinterpret_cast<const AnyXkbEvent*>(event);
    if (any->deviceID != keyboard.deviceId) return;
    switch (any->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
        if (!(notify->changed & XCB_XKB_NKN_DETAIL_KEYCODES)) break;
        [[fallthrough]];
    }
    case XCB_XKB_MAP_NOTIFY:
        LogLine("keymap").boolean("loaded", loadKeymap(keyboard)).write();
        break;
    case XCB_XKB_STATE_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        xkb_state_update_mask(keyboard.state, notify->baseMods, notify->latchedMods, notify->lockedMods,
                              xkb_layout_index_t(notify->baseGroup), xkb_layout_index_t(notify->latchedGroup),
                              notify->lockedGroup);
        break;
    }
    default:
        break;
    }
}

// Paints the capture test pattern (see --pattern) over the window at its current size; 24-bit
// pixels are 0xRRGGBB on the rig's server.
void paintWindow(xcb_window_t window, bool pattern)
{
    if (!pattern) return;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    if (!geometry) return;
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);
    const xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, window, 0, nullptr);
    const auto fill = [&](uint32_t colour, int x, int y, int w, int h) {
        if (w <= 0 || h <= 0) return;
        xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t rectangle{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
        xcb_poly_fill_rectangle(conn, window, gc, 1, &rectangle);
    };
    const int middle = width / 2, split = int(height * 0.4), ramp = int(height * 0.8);
    fill(0xff0000, 0, 0, middle, split);
    fill(0x00ff00, middle, 0, width - middle, split);
    fill(0x0000ff, 0, split, middle, ramp - split);
    fill(0xffffff, middle, split, width - middle, ramp - split);
    for (int x = 0; x < width; ++x) {
        const uint32_t grey = width > 1 ? uint32_t(255 * x / (width - 1)) : 0;
        fill(grey << 16 | grey << 8 | grey, x, ramp, 1, height - ramp);
    }
    xcb_free_gc(conn, gc);
    xcb_flush(conn);
}

// Publishes the icon test images (see --icon) as _NET_WM_ICON: width, height, then ARGB pixels,
// alpha not premultiplied.
void setIcon(xcb_window_t window, bool icon)
{
    if (!icon) return;
    std::vector<uint32_t> values{16, 16};
    values.insert(values.end(), 16 * 16, 0xffffff00u);
    values.insert(values.end(), {48, 48});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool right = x >= 24, bottom = y >= 24;
            values.push_back(!right && !bottom ? 0x80ff0000u : right && !bottom ? 0xff00ff00u : !right ? 0xff0000ffu : 0xffffffffu);
        }
    setCardinals(window, internAtoms({"_NET_WM_ICON"})[0], values);
}

void setTitle(xcb_window_t window, const Atoms& atoms, const std::string& title)
{
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atoms.netWmName, atoms.utf8String, 8,
                        uint32_t(title.size()), title.data());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(title.size()), title.data());
}

// Sets the properties every well-behaved client sets: class, pid and host, protocols, hints.
void setClientProperties(xcb_window_t window, const Atoms& atoms, const char* classPair, size_t classLength,
                         bool takesFocus)
{
    xcb_icccm_set_wm_class(conn, window, uint32_t(classLength), classPair);
    setCardinals(window, atoms.netWmPid, {uint32_t(getpid())});
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    xcb_icccm_set_wm_client_machine(conn, window, XCB_ATOM_STRING, 8, uint32_t(std::strlen(host)), host);
    xcb_atom_t protocols[] = {atoms.wmDeleteWindow};
    xcb_icccm_set_wm_protocols(conn, window, atoms.wmProtocols, 1, protocols);
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, takesFocus);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(conn, window, &hints);
}

xcb_window_t createWindow(const Options& options, xcb_screen_t* screen, const Atoms& atoms)
{
    int x = options.x, y = options.y;
    uint32_t width = options.width, height = options.height;
    std::vector<uint32_t> strut = options.strut;
    if (options.dock != DockEdge::none) {
        x = 0;
        width = screen->width_in_pixels;
        height = options.dockThickness;
        y = options.dock == DockEdge::top ? 0 : int(screen->height_in_pixels) - int(height);
        const bool top = options.dock == DockEdge::top;
        const uint32_t thickness = options.dockThickness, lastX = width - 1;
        strut = {0, 0, top ? thickness : 0, top ? 0 : thickness, 0, 0, 0, 0, 0, top ? lastX : 0, 0, top ? 0 : lastX};
    }
    const bool dock = options.dock != DockEdge::none || options.panel;
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    const uint32_t values[] = {
        dock ? 0x404040u : screen->white_pixel,
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
            XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
            XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_EXPOSURE,
    };
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);

    xcb_size_hints_t sizeHints{};
    if (dock || options.hasPosition) xcb_icccm_size_hints_set_position(&sizeHints, 1, x, y);
    xcb_icccm_size_hints_set_size(&sizeHints, 1, int32_t(width), int32_t(height));

    if (!dock) {
        setTitle(window, atoms, options.title);
        static const char probeClass[] = "deskhand-probe\0DeskhandProbe";
        setClientProperties(window, atoms, probeClass, sizeof probeClass, true);
        setIcon(window, options.icon);
        if (options.minWidth) xcb_icccm_size_hints_set_min_size(&sizeHints, int32_t(options.minWidth), int32_t(options.minHeight));
    } else {
        const bool top = options.dock == DockEdge::top;
        setTitle(window, atoms, options.panel ? options.title : top ? "deskhand-dock top" : "deskhand-dock bottom");
        static const char dockClass[] = "deskhand-dock\0DeskhandDock";
        setClientProperties(window, atoms, dockClass, sizeof dockClass, false);
        // A dock that reserves an edge needs its type, the strut, a position the window manager
        // keeps, and a place on every desktop.
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atoms.netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                            &atoms.netWmWindowTypeDock);
        if (!strut.empty()) {
            setCardinals(window, atoms.netWmStrutPartial, strut);
            setCardinals(window, atoms.netWmStrut, {strut.begin(), strut.begin() + 4});
        }
        setCardinals(window, atoms.netWmDesktop, {0xFFFFFFFFu});
        xcb_icccm_size_hints_set_min_size(&sizeHints, int32_t(width), int32_t(height));
        xcb_icccm_size_hints_set_max_size(&sizeHints, int32_t(width), int32_t(height));
    }
    xcb_icccm_set_wm_normal_hints(conn, window, &sizeHints);
    return window;
}

// Logs one event; returns false when the probe should end.
bool handleEvent(const xcb_generic_event_t* event, xcb_window_t window, const Atoms& atoms, Keyboard& keyboard,
                 bool pattern)
{
    const uint8_t type = event->response_type & 0x7f;
    if (keyboard.firstEvent && type == keyboard.firstEvent) {
        handleXkbEvent(event, keyboard);
        return true;
    }
    switch (type) {
    case XCB_KEY_PRESS:
        logKey("key_press", reinterpret_cast<const xcb_key_press_event_t*>(event), keyboard);
        break;
    case XCB_KEY_RELEASE:
        logKey("key_release", reinterpret_cast<const xcb_key_release_event_t*>(event), keyboard);
        break;
    case XCB_BUTTON_PRESS:
        logButton("button_press", reinterpret_cast<const xcb_button_press_event_t*>(event));
        break;
    case XCB_BUTTON_RELEASE:
        logButton("button_release", reinterpret_cast<const xcb_button_release_event_t*>(event));
        break;
    case XCB_MOTION_NOTIFY: {
        const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        LogLine("motion")
            .number("x", motion->event_x)
            .number("y", motion->event_y)
            .number("root_x", motion->root_x)
            .number("root_y", motion->root_y)
            .number("state", motion->state)
            .strings("mods", stateNames(motion->state))
            .number("time", motion->time)
            .write();
        break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        const auto* crossing = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
        LogLine((event->response_type & 0x7f) == XCB_ENTER_NOTIFY ? "enter" : "leave")
            .number("x", crossing->event_x)
            .number("y", crossing->event_y)
            .number("state", crossing->state)
            .string("mode", focusModeName(crossing->mode))
            .write();
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        LogLine((event->response_type & 0x7f) == XCB_FOCUS_IN ? "focus_in" : "focus_out")
            .string("mode", focusModeName(focus->mode))
            .string("detail", focusDetailName(focus->detail))
            .write();
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // The real event carries coordinates in the frame; the window manager's synthetic one
        // carries root coordinates.
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        LogLine("configure")
            .number("x", configure->x)
            .number("y", configure->y)
            .number("width", configure->width)
            .number("height", configure->height)
            .boolean("synthetic", event->response_type & 0x80)
            .write();
        break;
    }
    case XCB_MAP_NOTIFY:
        if (logging) {
            LogLine("map").write();
        } else {
            logging = true;
            LogLine("ready").number("window", window).write();
        }
        break;
    case XCB_UNMAP_NOTIFY:
        LogLine("unmap").write();
        break;
    case XCB_REPARENT_NOTIFY:
        LogLine("reparent").number("parent", reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->parent).write();
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        LogLine("property")
            .string("name", atomName(property->atom))
            .boolean("deleted", property->state == XCB_PROPERTY_DELETE)
            .write();
        break;
    }
    case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) paintWindow(window, pattern);
        break;
    case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == atoms.wmProtocols && message->data.data32[0] == atoms.wmDeleteWindow) {
            LogLine("close_request").write();
            return false;
        }
        LogLine("client_message").string("type", atomName(message->type)).write();
        break;
    }
    default:
        break;
    }
    return true;
}

}  // namespace

// What the server holds down now: keys pressed and the pointer's state mask.
int printHeld()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "deskhand-probe: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!keymap || !pointer) return 1;
    std::string keys;
    for (int code = 0; code < 256; ++code) {
        if (!(keymap->keys[code / 8] & (1 << (code % 8)))) continue;
        keys += (keys.empty() ? "" : ",") + std::to_string(code);
    }
    std::printf("{\"keys\":[%s],\"state\":%u}\n", keys.c_str(), unsigned(pointer->mask));
    std::free(keymap);
    std::free(pointer);
    xcb_disconnect(c);
    return 0;
}

// Locks the keyboard's group.
int lockGroup(const char* number)
{
    const int group = std::atoi(number);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) || group < 0 || group > 3) return 1;
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    xcb_generic_error_t* error = supported ? xcb_request_check(c, xcb_xkb_latch_lock_state_checked(
                                                                      c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, uint8_t(group), 0, 0, 0))
                                           : nullptr;
    std::free(error);
    xcb_disconnect(c);
    return supported && !error ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--held") return printHeld();
    if (argc == 3 && std::string_view(argv[1]) == "--lock-group") return lockGroup(argv[2]);
    const Options options = parseOptions(argc, argv);
    if (!options.logPath.empty()) {
        logFile = std::fopen(options.logPath.c_str(), "a");
        if (!logFile) {
            std::perror(options.logPath.c_str());
            return 1;
        }
    }

    int screenNumber = 0;
    conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "deskhand-probe: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;

    Keyboard keyboard;
    if (!setUpKeyboard(keyboard)) {
        std::fprintf(stderr, "deskhand-probe: the server's keyboard cannot be read through XKB\n");
        return 1;
    }
    const Atoms atoms = internAll();
    const xcb_window_t window = createWindow(options, screen, atoms);
    xcb_map_window(conn, window);
    if (!options.secondTitle.empty() && options.dock == DockEdge::none && !options.panel) {
        Options second = options;
        second.title = options.secondTitle;
        const xcb_window_t other = createWindow(second, screen, atoms);
        // Selecting nothing on it keeps its events out of the log.
        const uint32_t noEvents = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(conn, other, XCB_CW_EVENT_MASK, &noEvents);
        xcb_map_window(conn, other);
    }
    xcb_flush(conn);

    while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
        const bool keepGoing = handleEvent(event, window, atoms, keyboard, options.pattern);
        std::free(event);
        if (!keepGoing) break;
    }
    xkb_state_unref(keyboard.lookup);
    xkb_state_unref(keyboard.state);
    xkb_keymap_unref(keyboard.keymap);
    xkb_context_unref(keyboard.context);
    xcb_disconnect(conn);
    return 0;
}
