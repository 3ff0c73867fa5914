// Synthesised input: an event source, mouse, scroll-wheel, keyboard and system-defined events,
// their fields and flags, and posting them where hardware input enters the system.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Each back end defines these. Released by their owners.
struct EventSource;
struct EventSourceDeleter {
    void operator()(EventSource* source) const noexcept;
};
using EventSourceRef = std::unique_ptr<EventSource, EventSourceDeleter>;

struct Event;
struct EventDeleter {
    void operator()(Event* event) const noexcept;
};
using EventRef = std::unique_ptr<Event, EventDeleter>;

// Event types and mouse buttons, numbered as the system numbers them.
enum EventType : int {
    kCGEventLeftMouseDown = 1,
    kCGEventLeftMouseUp = 2,
    kCGEventRightMouseDown = 3,
    kCGEventRightMouseUp = 4,
    kCGEventMouseMoved = 5,
    kCGEventLeftMouseDragged = 6,
    kCGEventRightMouseDragged = 7,
    kCGEventOtherMouseDown = 25,
    kCGEventOtherMouseUp = 26,
    kCGEventOtherMouseDragged = 27,
};

enum MouseButton : int {
    kCGMouseButtonLeft = 0,
    kCGMouseButtonRight = 1,
    kCGMouseButtonCenter = 2,
};

// Integer fields of mouse events.
enum EventField : int {
    kCGMouseEventClickState = 1,
    kCGMouseEventDeltaX = 4,
    kCGMouseEventDeltaY = 5,
};

// The source of every synthesised event, reflecting the combined hardware state; null when the
// system refuses one (events are then created without a source).
EventSourceRef createEventSource();

// An event that only tells where the pointer is; null when none can be created.
EventRef createLocationEvent();
Point getLocation(const Event& event);

// Constructors return null when no event can be created. A null source is passed as absent.
EventRef createMouseEvent(EventSource* source, EventType type, Point position, MouseButton button);
EventRef createKeyboardEvent(EventSource* source, uint16_t virtualKey, bool keyDown);
// Pixel units, two wheels: vertical first, then horizontal.
EventRef createScrollWheelEvent(EventSource* source, int32_t vertical, int32_t horizontal);
// A system-defined event (type 14) at (0, 0) with timestamp 0 and window 0, as media keys use.
EventRef createSystemDefinedEvent(uint64_t modifierFlags, int16_t subtype, int64_t data1, int64_t data2);

void setIntegerValueField(Event& event, EventField field, int64_t value);
void setFlags(Event& event, uint64_t flags);
// The UTF-16 code units the keyboard event delivers as its characters.
void keyboardSetUnicodeString(Event& event, std::u16string_view units);

// Posts at the tap where hardware input enters the system.
void post(Event& event);

// Returns once everything posted so far has reached the system, so that the next request
// sees its effect.
void flushEvents();

// Started first thing, before any thread or connection exists: from then on what the agent
// holds down is let go of even if the agent ends without doing so itself (killed, crashed).
// Nothing where the system needs no such help.
void startReleaseWatcher();
// At the very end, once everything held was let go: that help is no longer needed.
void stopReleaseWatcher();

// Why text posted before the last flush did not all arrive as sent (on X11: the keyboard layout
// changed while it was typed, or the application did not read its keys); nothing when it did.
// Reported once.
std::optional<std::string> takeTextFailure();

// Called once at the end, after every key is released: drops what the platform keeps of typed
// text (on X11 the spare key codes' bindings, which any client could read).
void forgetTypedText();

// A key the platform knows by a name of its own, beyond the agent's key names (on X11 any keysym
// name such as "Return", "KP_Add" or "F13"); `modifierFlag` is the flag bit the key holds down,
// 0 for a key that is no modifier.
struct NamedKey {
    uint32_t code = 0;
    uint64_t modifierFlag = 0;
};
// Nothing for a name the platform does not know.
std::optional<NamedKey> keyNamed(std::string_view name);
// A keyboard event for a key keyNamed gave; null when none can be created.
EventRef createNamedKeyEvent(EventSource* source, uint32_t code, bool keyDown);

// Waits that long before the next event is posted, so that clients see the events apart.
void sleepFor(double seconds);

// Seconds since the system started; never decreases.
double systemUptime();
// The user's double-click interval in seconds.
double doubleClickInterval();

}  // namespace platform
