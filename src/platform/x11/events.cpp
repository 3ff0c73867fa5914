// Synthesised input through XTEST on the agent's one connection. Each event first brings the
// server's modifiers to the ones asked for, then sends the pointer motion, button, wheel clicks
// or keys it stands for.
#include "platform/input.h"

#include "platform/x11/following.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/monitors.h"
#include "platform/x11/named_keys.h"
#include "platform/x11/session.h"
#include "platform/x11/watcher.h"
#include "protocol/utf8.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using platform::Modifier;
using platform::Modifiers;

struct ModifierKey {
    Modifier modifier;
    uint32_t keysym;
};

// The keys that hold each modifier down on the server.
constexpr ModifierKey modifierKeys[] = {
    {Modifier::shift, XKB_KEY_Shift_L},
    {Modifier::control, XKB_KEY_Control_L},
    {Modifier::alt, XKB_KEY_Alt_L},
    {Modifier::meta, XKB_KEY_Super_L},
    {Modifier::capsLock, XKB_KEY_Caps_Lock},
};

// The modifier keys this agent holds down on the server, and whether it last locked or unlocked
// Lock; both start over with each connection.
Modifiers heldModifiers;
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
// Meanwhile the pointer is asked again when the server sends an event (the raw motion of the
// pointer let go reaches the agent, grabbed or not), and at the latest this often: without
// XInput 2.1 no motion event comes.
constexpr auto pointerRecheck = std::chrono::milliseconds(5);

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
// ones asked for; `own` is the modifier whose own key the event presses or releases. Caps Lock is
// brought about by locking Lock, and its key is only ever released here.
static void bringModifiersTo(Modifiers wanted, std::optional<Modifier> own = std::nullopt)
{
    if (modifierSession.lock() != x11::session()) {
        heldModifiers = {};
        lockLocked.reset();
        modifierSession = x11::session();
    }
    for (const ModifierKey& key : modifierKeys) {
        if (key.modifier == own) continue;
        const bool want = wanted.has(key.modifier), held = heldModifiers.has(key.modifier);
        if (want == held || (key.modifier == Modifier::capsLock && want)) continue;
        pressKeysym(key.keysym, want);
        heldModifiers.set(key.modifier, want);
    }
    const bool locked = wanted.has(Modifier::capsLock);
    if (own != Modifier::capsLock && lockLocked != locked) {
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

// Wheel amounts in the controller's units (120 a notch) as pixels, 40 a notch, truncated toward
// zero and held at the limits of 32 bits.
static int32_t wheelPixels(int64_t amount)
{
    const double pixels = static_cast<double>(amount) / 120.0 * static_cast<double>(pixelsPerClick);
    if (pixels >= 0x1p31) return std::numeric_limits<int32_t>::max();
    if (pixels <= -0x1p31 - 1) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(pixels);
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

// The modifiers the agent holds on the server now.
static Modifiers modifiersHeld()
{
    if (modifierSession.lock() != x11::session()) return {};
    Modifiers held = heldModifiers;
    held.set(Modifier::capsLock, lockLocked.value_or(false));
    return held;
}

static void typePendingText()
{
    if (pendingText.empty()) return;
    // Typed text carries no modifiers; those held are put back at once, so that other clients
    // see them held throughout.
    const Modifiers held = modifiersHeld();
    bringModifiersTo({});
    if (auto failure = x11::typeCharacters(pendingText); failure && !textFailure) textFailure = std::move(failure);
    pendingText.clear();
    bringModifiersTo(held);
}

// The connection ready for an event other than text: text typed so far goes out first.
static xcb_connection_t* startEvent()
{
    xcb_connection_t* c = xtest();
    if (c) typePendingText();
    return c;
}

static platform::Failure noInput()
{
    return platform::failure(platform::Fault::noDesktop, "no X display with the XTEST extension");
}

// Presses or releases a key with the modifiers asked for; a modifier key's own press or release
// updates what the agent holds.
static void pressWithModifiers(uint32_t keysym, bool down, Modifiers modifiers)
{
    std::optional<Modifier> own;
    for (const ModifierKey& key : modifierKeys)
        if (key.keysym == keysym) own = key.modifier;
    bringModifiersTo(modifiers, own);
    pressKeysym(keysym, down);
    if (!own) return;
    heldModifiers.set(*own, down);
    if (*own == Modifier::capsLock) {
        // The key toggles Lock as it goes down and up; what stays is the held state.
        lockLocked = modifiers.has(Modifier::capsLock);
        x11::watchLock(*lockLocked);
        x11::setLockLocked(*lockLocked);
    }
}

namespace platform {

void openInput()
{
    xcb_connection_t* c = xtest();
    if (!c) return;
    // Keys and buttons an agent that was killed left down would turn this one's typing into
    // capitals or its moves into drags.
    x11::releaseTestDevices(c);
}

void startReleaseWatcher()
{
    x11::startWatcher();
}

void stopReleaseWatcher()
{
    x11::stopWatcher();
}

Result<Point> pointerPosition()
{
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!c || !screen) return failure(Fault::noDesktop, "no X display");
    const bool followed = x11::followPointer();
    const Point origin = knownOrigin();
    x11::connection();  // reads the events that came meanwhile
    if (followed && placedPointer && placedPointer->motionsSeen == x11::pointerMotions() &&
        placedPointer->origin.x == origin.x && placedPointer->origin.y == origin.y) {
        requestOrigin = origin;
        return placedPointer->global;
    }
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!reply) return failure(Fault::noDesktop, "no X display");
    Point position{reply->root_x - origin.x, reply->root_y - origin.y};
    if (placedPointer && placedPointer->rootX == reply->root_x && placedPointer->rootY == reply->root_y &&
        placedPointer->origin.x == origin.x && placedPointer->origin.y == origin.y)
        position = placedPointer->global;
    requestOrigin = origin;
    std::free(reply);
    return position;
}

// The server knows which buttons are down: a motion with buttons held is a drag there already.
Status movePointer(Point to, HeldButtons, Modifiers modifiers)
{
    xcb_connection_t* c = startEvent();
    xcb_screen_t* screen = x11::screen();
    if (!c || !screen) return noInput();
    bringModifiersTo(modifiers);
    // Rounded to a whole pixel here and nowhere before.
    const Point origin = requestOrigin ? *requestOrigin : knownOrigin();
    const int16_t x = rootCoordinate(to.x, origin.x), y = rootCoordinate(to.y, origin.y);
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, x, y, 0);
    // The server keeps the pointer on the root window.
    awaitedPointer = {std::clamp<int16_t>(x, 0, static_cast<int16_t>(screen->width_in_pixels - 1)),
                      std::clamp<int16_t>(y, 0, static_cast<int16_t>(screen->height_in_pixels - 1))};
    placedPointer = PlacedPointer{to, origin, awaitedPointer->first, awaitedPointer->second, std::nullopt};
    return {};
}

// Clients count clicks by the time between presses: the count has no X counterpart.
Status pressButton(Button button, bool down, int64_t, Modifiers modifiers)
{
    xcb_connection_t* c = startEvent();
    if (!c) return noInput();
    bringModifiersTo(modifiers);
    fakeButton(c, button == Button::right ? 3 : button == Button::middle ? 2 : 1, down);
    return {};
}

Status turnWheel(int64_t vertical, int64_t horizontal, Modifiers modifiers)
{
    xcb_connection_t* c = startEvent();
    if (!c) return noInput();
    bringModifiersTo(modifiers);
    scrollAxis(c, verticalRemainder, wheelPixels(vertical), 4, 5);
    scrollAxis(c, horizontalRemainder, wheelPixels(horizontal), 6, 7);
    return {};
}

Status pressKey(std::string_view name, bool down, Modifiers modifiers)
{
    const auto keysym = x11::keysymOfKeyName(name);
    if (!keysym) return failure(Fault::invalid, "unknown key: " + std::string(name));
    if (!startEvent()) return noInput();
    pressWithModifiers(*keysym, down, modifiers);
    return {};
}

Status pressPlatformKey(uint32_t code, bool down, Modifiers modifiers)
{
    if (code == XKB_KEY_NoSymbol) return failure(Fault::invalid, "no such key");
    if (!startEvent()) return noInput();
    pressWithModifiers(code, down, modifiers);
    return {};
}

Status typeText(std::string_view text)
{
    // Runs are typed together, so that spare keycodes are bound for many characters at once.
    if (!xtest()) return noInput();
    pendingText += protocol::decodeUtf8(text);
    return {};
}

Status pressMediaKey(std::string_view name, bool down)
{
    const auto keysym = x11::keysymOfMediaKey(name);
    if (!keysym) return failure(Fault::invalid, "unknown media key: " + std::string(name));
    if (!startEvent()) return noInput();
    // Sent without the held modifiers, which are put back right after.
    const Modifiers held = modifiersHeld();
    bringModifiersTo({});
    pressKeysym(*keysym, down);
    bringModifiersTo(held);
    return {};
}

void flushInput()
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
    const x11::SessionRef live = x11::session();
    if (!live) return;
    const auto deadline = std::chrono::steady_clock::now() + pointerWait;
    for (;;) {
        // Noted before asking, so that a motion event that comes with the answer counts.
        const uint64_t eventsBefore = live->eventsRead();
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
        const auto now = std::chrono::steady_clock::now();
        if (!answered || seen || now >= deadline) return;
        live->waitForEventsAfter(eventsBefore, std::min(deadline, now + pointerRecheck));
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
