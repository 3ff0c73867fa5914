// Synthesised input through XTEST on the agent's one connection. An event is a record until it is
// posted; posting first brings the server's modifiers to the event's flags, then sends the
// pointer motion, button, wheel clicks or keys it stands for.
#include "platform/events.h"

#include "platform/x11/connection.h"
#include "platform/x11/following.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/monitors.h"
#include "platform/x11/watcher.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

struct platform::EventSource {};

struct platform::Event {
    enum class Kind { location, mouse, keyboard, scrollWheel, systemDefined } kind = Kind::mouse;
    EventType type = kCGEventMouseMoved;
    Point position;
    MouseButton button = kCGMouseButtonLeft;
    uint16_t virtualKey = 0;
    uint32_t keysym = 0;  // a key named by its keysym, in place of virtualKey
    bool keyDown = false;
    std::optional<std::u16string> text;
    int32_t vertical = 0, horizontal = 0;
    int64_t data1 = 0;
    uint64_t flags = 0;
};

namespace {

constexpr uint64_t alphaShiftFlag = 0x10000;

struct ModifierKey {
    uint64_t flag;
    uint32_t keysym;
};

// The keys that hold each modifier flag down on the server.
constexpr ModifierKey modifierKeys[] = {
    {0x20000, XKB_KEY_Shift_L},
    {0x40000, XKB_KEY_Control_L},
    {0x80000, XKB_KEY_Alt_L},
    {0x100000, XKB_KEY_Super_L},
    {alphaShiftFlag, XKB_KEY_Caps_Lock},
};

// The modifier keys this agent holds down on the server, as flag bits, and whether it last locked
// or unlocked Lock; both start over with each connection.
uint64_t heldModifiers = 0;
std::optional<bool> lockLocked;
std::weak_ptr<x11::Session> modifierSession;

// The keys this agent holds down on the server: per keysym pressed, the keycode it went down
// on. Its release lets go of that keycode, whatever the keymap says by then. Starts over with
// each connection.
std::map<uint32_t, xcb_keycode_t> keysDown;
std::weak_ptr<x11::Session> keysDownSession;

// Text runs posted since the last other event, typed together so that spare keycodes are bound
// for many characters at once; typed before any other event and when the request's events are
// flushed.
std::u32string pendingText;
// Why text typed since the last request did not all arrive.
std::optional<std::string> textFailure;

// Where the last pointer motion of the request sends the pointer, in root coordinates: the
// request is done once the pointer is there.
std::optional<std::pair<int16_t, int16_t>> awaitedPointer;
// A window manager that grabs the pointer on a click freezes it until it lets the click through;
// a motion posted meanwhile takes effect only then. Waited for this long at most.
constexpr auto pointerWait = std::chrono::milliseconds(250);

// The primary monitor's origin as the request's pointer query found it: the request's motion is
// posted with it instead of reading the monitors once more. Forgotten when the request's events
// are flushed.
std::optional<platform::Point> requestOrigin;

// Where the agent last put the pointer: the position asked for, fractions kept, and the pixel
// of the root it became. While the server's pointer is still on that pixel, the agent's own
// position is where it is, so that fractional moves add up instead of being rounded away one
// by one; once anything else has moved the pointer, the server's position counts again.
// Whether anything moved it is learnt from the motion events the agent follows: with none read
// since the pointer was seen on that pixel, the position is known without asking the server.
struct PlacedPointer {
    platform::Point global;
    platform::Point origin;
    int16_t rootX = 0, rootY = 0;
    std::optional<uint64_t> motionsSeen;  // the motion count when the pointer was seen there
};
std::optional<PlacedPointer> placedPointer;

// Wheel amounts below one click, carried to the next wheel event of the same axis and direction.
int64_t verticalRemainder = 0, horizontalRemainder = 0;

// A wheel click is 40 pixels, the amount one notch of the controller's wheel (120) scales to.
constexpr int64_t pixelsPerClick = 40;
// A request scrolls at most this many clicks per axis, so that an absurd amount cannot keep the
// agent posting events for minutes.
constexpr int64_t maxClicks = 1000;

}  // namespace

// The keysym of each virtual key code of the ANSI keyboard that the agent names.
static uint32_t keysymOfVirtualKey(uint16_t code)
{
    switch (code) {
    case 0: return XKB_KEY_a;
    case 1: return XKB_KEY_s;
    case 2: return XKB_KEY_d;
    case 3: return XKB_KEY_f;
    case 4: return XKB_KEY_h;
    case 5: return XKB_KEY_g;
    case 6: return XKB_KEY_z;
    case 7: return XKB_KEY_x;
    case 8: return XKB_KEY_c;
    case 9: return XKB_KEY_v;
    case 11: return XKB_KEY_b;
    case 12: return XKB_KEY_q;
    case 13: return XKB_KEY_w;
    case 14: return XKB_KEY_e;
    case 15: return XKB_KEY_r;
    case 16: return XKB_KEY_y;
    case 17: return XKB_KEY_t;
    case 18: return XKB_KEY_1;
    case 19: return XKB_KEY_2;
    case 20: return XKB_KEY_3;
    case 21: return XKB_KEY_4;
    case 22: return XKB_KEY_6;
    case 23: return XKB_KEY_5;
    case 24: return XKB_KEY_equal;
    case 25: return XKB_KEY_9;
    case 26: return XKB_KEY_7;
    case 27: return XKB_KEY_minus;
    case 28: return XKB_KEY_8;
    case 29: return XKB_KEY_0;
    case 30: return XKB_KEY_bracketright;
    case 31: return XKB_KEY_o;
    case 32: return XKB_KEY_u;
    case 33: return XKB_KEY_bracketleft;
    case 34: return XKB_KEY_i;
    case 35: return XKB_KEY_p;
    case 36: return XKB_KEY_Return;
    case 37: return XKB_KEY_l;
    case 38: return XKB_KEY_j;
    case 39: return XKB_KEY_apostrophe;
    case 40: return XKB_KEY_k;
    case 41: return XKB_KEY_semicolon;
    case 42: return XKB_KEY_backslash;
    case 43: return XKB_KEY_comma;
    case 44: return XKB_KEY_slash;
    case 45: return XKB_KEY_n;
    case 46: return XKB_KEY_m;
    case 47: return XKB_KEY_period;
    case 48: return XKB_KEY_Tab;
    case 49: return XKB_KEY_space;
    case 50: return XKB_KEY_grave;
    case 51: return XKB_KEY_BackSpace;
    case 53: return XKB_KEY_Escape;
    case 55: return XKB_KEY_Super_L;
    case 56: return XKB_KEY_Shift_L;
    case 57: return XKB_KEY_Caps_Lock;
    case 58: return XKB_KEY_Alt_L;
    case 59: return XKB_KEY_Control_L;
    case 96: return XKB_KEY_F5;
    case 97: return XKB_KEY_F6;
    case 98: return XKB_KEY_F7;
    case 99: return XKB_KEY_F3;
    case 100: return XKB_KEY_F8;
    case 101: return XKB_KEY_F9;
    case 103: return XKB_KEY_F11;
    case 109: return XKB_KEY_F10;
    case 111: return XKB_KEY_F12;
    case 114: return XKB_KEY_Insert;
    case 115: return XKB_KEY_Home;
    case 116: return XKB_KEY_Prior;
    case 117: return XKB_KEY_Delete;
    case 118: return XKB_KEY_F4;
    case 119: return XKB_KEY_End;
    case 120: return XKB_KEY_F2;
    case 121: return XKB_KEY_Next;
    case 122: return XKB_KEY_F1;
    case 123: return XKB_KEY_Left;
    case 124: return XKB_KEY_Right;
    case 125: return XKB_KEY_Down;
    case 126: return XKB_KEY_Up;
    default: return XKB_KEY_NoSymbol;
    }
}

// The keysym of a media key type.
static uint32_t keysymOfMediaKey(int64_t type)
{
    switch (type) {
    case 0: return XKB_KEY_XF86AudioRaiseVolume;
    case 1: return XKB_KEY_XF86AudioLowerVolume;
    case 7: return XKB_KEY_XF86AudioMute;
    case 16: return XKB_KEY_XF86AudioPlay;
    case 17: return XKB_KEY_XF86AudioNext;
    case 18: return XKB_KEY_XF86AudioPrev;
    default: return XKB_KEY_NoSymbol;
    }
}

// The connection when it can fake input, else null.
static xcb_connection_t* xtest()
{
    xcb_connection_t* c = x11::connection();
    return c && x11::hasExtension("XTEST") ? c : nullptr;
}

// Presses or releases the key of a keysym; a release goes to the keycode its press used.
static void pressKeysym(uint32_t keysym, bool down)
{
    if (keysDownSession.lock() != x11::session()) {
        keysDown.clear();
        keysDownSession = x11::session();
    }
    std::optional<xcb_keycode_t> keycode;
    const auto pressed = keysDown.find(keysym);
    if (pressed != keysDown.end()) {
        keycode = pressed->second;
        if (!down) keysDown.erase(pressed);
    }
    if (!keycode) keycode = x11::keycodeFor(keysym);
    if (!keycode) return;
    if (down) keysDown[keysym] = *keycode;
    if (down) x11::watchKey(*keycode);
    x11::fakeKey(*keycode, down);
}

// Presses and releases the modifier keys this agent holds until the server's modifiers are the
// flags; ownFlag is the modifier whose own key the event presses or releases. Caps Lock is
// brought about by locking Lock, and its key is only ever released here.
static void bringModifiersTo(uint64_t flags, uint64_t ownFlag)
{
    if (modifierSession.lock() != x11::session()) {
        heldModifiers = 0;
        lockLocked.reset();
        modifierSession = x11::session();
    }
    for (const ModifierKey& key : modifierKeys) {
        if (key.flag == ownFlag) continue;
        const bool want = flags & key.flag, held = heldModifiers & key.flag;
        if (want == held || (key.flag == alphaShiftFlag && want)) continue;
        pressKeysym(key.keysym, want);
        heldModifiers ^= key.flag;
    }
    const bool locked = flags & alphaShiftFlag;
    if (ownFlag != alphaShiftFlag && lockLocked != locked) {
        x11::watchLock(locked);
        x11::setLockLocked(locked);
        lockLocked = locked;
    }
}

// The primary monitor's origin in root coordinates, from the monitors the agent knows of.
static platform::Point knownOrigin()
{
    const auto monitors = x11::knownMonitors();
    if (monitors.empty()) return {};
    return {static_cast<double>(monitors.front().x), static_cast<double>(monitors.front().y)};
}

static int16_t rootCoordinate(double global, double origin)
{
    const double root = global + origin;
    if (std::isnan(root)) return 0;
    return static_cast<int16_t>(std::lround(std::fmin(std::fmax(root, -32768.0), 32767.0)));
}

static void fakeButton(xcb_connection_t* c, uint8_t button, bool down)
{
    if (down) x11::watchButton(button);
    xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Clicks of one wheel axis: the amount plus what the last event left over, in whole clicks. A
// remainder counts only towards more scrolling the same way: a turn back starts afresh, or the
// rest of a scroll up would swallow a notch down.
static void scrollAxis(xcb_connection_t* c, int64_t& remainder, int32_t amount, uint8_t positive, uint8_t negative)
{
    if ((amount > 0 && remainder < 0) || (amount < 0 && remainder > 0)) remainder = 0;
    const int64_t total = remainder + amount;
    int64_t clicks = total / pixelsPerClick;
    remainder = total - clicks * pixelsPerClick;
    if (clicks > maxClicks || clicks < -maxClicks) {
        clicks = clicks > 0 ? maxClicks : -maxClicks;
        remainder = 0;
    }
    const uint8_t button = clicks > 0 ? positive : negative;
    for (int64_t i = 0; i < std::llabs(clicks); ++i) {
        fakeButton(c, button, true);
        fakeButton(c, button, false);
    }
}

// UTF-16 units as characters; a lone surrogate becomes U+FFFD.
static std::u32string characters(const std::u16string& units)
{
    std::u32string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

static void postMouse(xcb_connection_t* c, const platform::Event& event)
{
    using namespace platform;
    bringModifiersTo(event.flags, 0);
    const uint8_t button = event.button == kCGMouseButtonRight ? 3 : event.button == kCGMouseButtonCenter ? 2 : 1;
    switch (event.type) {
    case kCGEventLeftMouseDown:
    case kCGEventRightMouseDown:
    case kCGEventOtherMouseDown:
        fakeButton(c, button, true);
        break;
    case kCGEventLeftMouseUp:
    case kCGEventRightMouseUp:
    case kCGEventOtherMouseUp:
        fakeButton(c, button, false);
        break;
    default: {
        xcb_screen_t* screen = x11::screen();
        if (!screen) return;
        // Rounded to a whole pixel here and nowhere before.
        const Point origin = requestOrigin ? *requestOrigin : knownOrigin();
        const int16_t x = rootCoordinate(event.position.x, origin.x), y = rootCoordinate(event.position.y, origin.y);
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, x, y, 0);
        // The server keeps the pointer on the root window.
        awaitedPointer = {std::clamp<int16_t>(x, 0, static_cast<int16_t>(screen->width_in_pixels - 1)),
                          std::clamp<int16_t>(y, 0, static_cast<int16_t>(screen->height_in_pixels - 1))};
        placedPointer = PlacedPointer{event.position, origin, awaitedPointer->first, awaitedPointer->second, std::nullopt};
        break;
    }
    }
}

// The modifier flags the agent holds on the server now.
static uint64_t flagsHeld()
{
    if (modifierSession.lock() != x11::session()) return 0;
    return heldModifiers | (lockLocked.value_or(false) ? alphaShiftFlag : 0);
}

static void typePendingText()
{
    if (pendingText.empty()) return;
    // Typed text carries no modifiers; those held are put back at once, so that other clients
    // see them held throughout.
    const uint64_t held = flagsHeld();
    bringModifiersTo(0, 0);
    if (auto failure = x11::typeCharacters(pendingText); failure && !textFailure) textFailure = std::move(failure);
    pendingText.clear();
    bringModifiersTo(held, 0);
}

static void postKeyboard(const platform::Event& event)
{
    if (event.text) {
        // A run is typed whole for its press; its release has nothing left to do.
        if (event.keyDown) pendingText += characters(*event.text);
        return;
    }
    const uint32_t keysym = event.keysym ? event.keysym : keysymOfVirtualKey(event.virtualKey);
    if (keysym == XKB_KEY_NoSymbol) return;
    uint64_t ownFlag = 0;
    for (const ModifierKey& key : modifierKeys)
        if (key.keysym == keysym) ownFlag = key.flag;
    bringModifiersTo(event.flags, ownFlag);
    pressKeysym(keysym, event.keyDown);
    if (ownFlag == 0) return;
    if (event.keyDown)
        heldModifiers |= ownFlag;
    else
        heldModifiers &= ~ownFlag;
    if (ownFlag == alphaShiftFlag) {
        // The key toggles Lock as it goes down and up; what stays is the held state.
        lockLocked = (event.flags & alphaShiftFlag) != 0;
        x11::watchLock(*lockLocked);
        x11::setLockLocked(*lockLocked);
    }
}

namespace platform {

void EventSourceDeleter::operator()(EventSource* source) const noexcept
{
    delete source;
}

void EventDeleter::operator()(Event* event) const noexcept
{
    delete event;
}

EventSourceRef createEventSource()
{
    xcb_connection_t* c = xtest();
    if (!c) return nullptr;
    // Keys and buttons an agent that was killed left down would turn this one's typing into
    // capitals or its moves into drags.
    x11::releaseTestDevices(c);
    return EventSourceRef(new EventSource);
}

void startReleaseWatcher()
{
    x11::startWatcher();
}

void stopReleaseWatcher()
{
    x11::stopWatcher();
}

EventRef createLocationEvent()
{
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!c || !screen) return nullptr;
    const bool followed = x11::followPointer();
    const Point origin = knownOrigin();
    x11::connection();  // reads the events that came meanwhile
    EventRef event(new Event);
    event->kind = Event::Kind::location;
    if (followed && placedPointer && placedPointer->motionsSeen == x11::pointerMotions() &&
        placedPointer->origin.x == origin.x && placedPointer->origin.y == origin.y) {
        event->position = placedPointer->global;
        requestOrigin = origin;
        return event;
    }
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!reply) return nullptr;
    event->position = {reply->root_x - origin.x, reply->root_y - origin.y};
    if (placedPointer && placedPointer->rootX == reply->root_x && placedPointer->rootY == reply->root_y &&
        placedPointer->origin.x == origin.x && placedPointer->origin.y == origin.y)
        event->position = placedPointer->global;
    requestOrigin = origin;
    std::free(reply);
    return event;
}

Point getLocation(const Event& event)
{
    return event.position;
}

EventRef createMouseEvent(EventSource*, EventType type, Point position, MouseButton button)
{
    if (!xtest()) return nullptr;
    EventRef event(new Event);
    event->kind = Event::Kind::mouse;
    event->type = type;
    event->position = position;
    event->button = button;
    return event;
}

EventRef createKeyboardEvent(EventSource*, uint16_t virtualKey, bool keyDown)
{
    if (!xtest()) return nullptr;
    EventRef event(new Event);
    event->kind = Event::Kind::keyboard;
    event->virtualKey = virtualKey;
    event->keyDown = keyDown;
    return event;
}

EventRef createNamedKeyEvent(EventSource*, uint32_t code, bool keyDown)
{
    if (!xtest() || code == XKB_KEY_NoSymbol) return nullptr;
    EventRef event(new Event);
    event->kind = Event::Kind::keyboard;
    event->keysym = code;
    event->keyDown = keyDown;
    return event;
}

EventRef createScrollWheelEvent(EventSource*, int32_t vertical, int32_t horizontal)
{
    if (!xtest()) return nullptr;
    EventRef event(new Event);
    event->kind = Event::Kind::scrollWheel;
    event->vertical = vertical;
    event->horizontal = horizontal;
    return event;
}

EventRef createSystemDefinedEvent(uint64_t, int16_t, int64_t data1, int64_t)
{
    if (!xtest()) return nullptr;
    EventRef event(new Event);
    event->kind = Event::Kind::systemDefined;
    event->data1 = data1;
    return event;
}

// Click state and deltas have no X counterpart: clients count clicks by timing and work out
// motion from positions.
void setIntegerValueField(Event&, EventField, int64_t) {}

void setFlags(Event& event, uint64_t flags)
{
    event.flags = flags;
}

void keyboardSetUnicodeString(Event& event, std::u16string_view units)
{
    event.text.emplace(units);
}

void post(Event& event)
{
    xcb_connection_t* c = xtest();
    if (!c) return;
    if (!(event.kind == Event::Kind::keyboard && event.text)) typePendingText();
    switch (event.kind) {
    case Event::Kind::location:
        break;
    case Event::Kind::mouse:
        postMouse(c, event);
        break;
    case Event::Kind::keyboard:
        postKeyboard(event);
        break;
    case Event::Kind::scrollWheel:
        bringModifiersTo(event.flags, 0);
        scrollAxis(c, verticalRemainder, event.vertical, 4, 5);
        scrollAxis(c, horizontalRemainder, event.horizontal, 6, 7);
        break;
    case Event::Kind::systemDefined: {
        // data1 holds the key type above the key state: 0xa00 down, 0xb00 up.
        const uint32_t keysym = keysymOfMediaKey(event.data1 >> 16);
        const bool down = (event.data1 & 0xffff) == 0xa00;
        if (keysym == XKB_KEY_NoSymbol) break;
        // Sent without the held modifiers, which are put back right after.
        const uint64_t held = flagsHeld();
        bringModifiersTo(event.flags, 0);
        pressKeysym(keysym, down);
        bringModifiersTo(held, 0);
        break;
    }
    }
}

void flushEvents()
{
    if (xtest()) typePendingText();
    // Text that could not be typed is dropped with its request, not typed by a later one.
    pendingText.clear();
    const auto awaited = std::exchange(awaitedPointer, std::nullopt);
    requestOrigin.reset();
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!c || !screen) return;
    if (!awaited) {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + pointerWait;
    for (;;) {
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
        const bool answered = reply != nullptr;
        const bool seen = answered && reply->root_x == awaited->first && reply->root_y == awaited->second;
        std::free(reply);
        if (seen && placedPointer) {
            // The motion events of the agent's own move came before this answer: counted now,
            // they are not taken for someone else's.
            x11::connection();
            placedPointer->motionsSeen = x11::pointerMotions();
        }
        if (!answered || seen || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<std::string> takeTextFailure()
{
    return std::exchange(textFailure, std::nullopt);
}

void forgetTypedText()
{
    x11::clearSpareKeys();
}

double systemUptime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// X has no such setting; toolkits commonly use this interval.
double doubleClickInterval()
{
    return 0.4;
}

}  // namespace platform
