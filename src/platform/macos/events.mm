// Synthesised input through Quartz Event Services, plus the system-defined events of media keys
// made by AppKit.
#include "platform/events.h"
#include "platform/macos/session.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

// Each owns one reference to its Quartz object.
struct platform::EventSource {
    CGEventSourceRef source = nullptr;
};

struct platform::Event {
    CGEventRef event = nullptr;
    // Whether the event carries typed text, which is posted at a pace (see post).
    bool text = false;
};

namespace platform {

// Where the last pointer event posted since the last flush put the pointer.
static std::optional<CGPoint> awaitedLocation;
// How long a flush waits for the pointer to get there: events posted at the HID tap reach the
// window server asynchronously, and a click posted right after a move must not be judged
// against the old position.
static constexpr auto pointerWait = std::chrono::milliseconds(250);

// When the last event carrying typed text was posted, and the least time between two of them.
// Apple's CGEventKeyboardSetUnicodeString documentation warns that application frameworks may
// ignore an event's Unicode string and translate its virtual key themselves (key 0 types "a"),
// and runs of such events posted back to back are dropped, repeated or mistyped by some
// applications. Input injectors that type this way pause between them: espanso's macOS injector
// sleeps between the press and the release of each Unicode chunk, and rustdesk's measurement of
// Unicode key sequences (on Windows, pull request 15243) found them garbled below 10 ms apart and
// reliable from 15 to 20 ms. The rule is applied here, in post, to every event that carries text.
static std::chrono::steady_clock::time_point lastTextPost;
static constexpr auto textPace = std::chrono::milliseconds(20);

static bool movesPointer(CGEventType type)
{
    // The system's own event types, which the seam's enumeration of the same names shadows here.
    switch (type) {
    case ::kCGEventMouseMoved:
    case ::kCGEventLeftMouseDown:
    case ::kCGEventLeftMouseUp:
    case ::kCGEventRightMouseDown:
    case ::kCGEventRightMouseUp:
    case ::kCGEventLeftMouseDragged:
    case ::kCGEventRightMouseDragged:
    case ::kCGEventOtherMouseDown:
    case ::kCGEventOtherMouseUp:
    case ::kCGEventOtherMouseDragged:
        return true;
    default:
        return false;
    }
}

// The pointer's position as the window server has it now; nothing when no event can be made.
static std::optional<CGPoint> pointerNow()
{
    CGEventRef probe = CGEventCreate(nullptr);
    if (!probe) return std::nullopt;
    const CGPoint location = CGEventGetLocation(probe);
    CFRelease(probe);
    return location;
}

static CGEventSourceRef sourceOf(EventSource* source)
{
    return source ? source->source : nullptr;
}

static EventRef own(CGEventRef event)
{
    if (!event) return nullptr;
    return EventRef(new Event{event});
}

void EventSourceDeleter::operator()(EventSource* source) const noexcept
{
    if (source && source->source) CFRelease(source->source);
    delete source;
}

void EventDeleter::operator()(Event* event) const noexcept
{
    if (event && event->event) CFRelease(event->event);
    delete event;
}

EventSourceRef createEventSource()
{
    if (macos::outsideLoginSession()) return nullptr;
    @autoreleasepool {
        CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
        if (!source) return nullptr;
        return EventSourceRef(new EventSource{source});
    }
}

EventRef createLocationEvent()
{
    @autoreleasepool {
        return own(CGEventCreate(nullptr));
    }
}

Point getLocation(const Event& event)
{
    @autoreleasepool {
        const CGPoint location = CGEventGetLocation(event.event);
        return {location.x, location.y};
    }
}

EventRef createMouseEvent(EventSource* source, EventType type, Point position, MouseButton button)
{
    @autoreleasepool {
        return own(CGEventCreateMouseEvent(sourceOf(source), static_cast<CGEventType>(type),
                                           CGPointMake(position.x, position.y), static_cast<CGMouseButton>(button)));
    }
}

EventRef createKeyboardEvent(EventSource* source, uint16_t virtualKey, bool keyDown)
{
    @autoreleasepool {
        return own(CGEventCreateKeyboardEvent(sourceOf(source), static_cast<CGKeyCode>(virtualKey), keyDown));
    }
}

EventRef createScrollWheelEvent(EventSource* source, int32_t vertical, int32_t horizontal)
{
    @autoreleasepool {
        return own(CGEventCreateScrollWheelEvent2(sourceOf(source), kCGScrollEventUnitPixel, 2, vertical, horizontal, 0));
    }
}

EventRef createSystemDefinedEvent(uint64_t modifierFlags, int16_t subtype, int64_t data1, int64_t data2)
{
    if (macos::outsideLoginSession()) return nullptr;
    @autoreleasepool {
        NSEvent* event = [NSEvent otherEventWithType:NSEventTypeSystemDefined
                                            location:NSMakePoint(0, 0)
                                       modifierFlags:static_cast<NSEventModifierFlags>(modifierFlags)
                                           timestamp:0
                                        windowNumber:0
                                             context:nil
                                             subtype:subtype
                                               data1:static_cast<NSInteger>(data1)
                                               data2:static_cast<NSInteger>(data2)];
        // The Quartz event belongs to the autoreleased NSEvent; the owner keeps its own reference.
        CGEventRef quartz = event ? event.CGEvent : nullptr;
        if (!quartz) return nullptr;
        CFRetain(quartz);
        return own(quartz);
    }
}

void setIntegerValueField(Event& event, EventField field, int64_t value)
{
    @autoreleasepool {
        CGEventSetIntegerValueField(event.event, static_cast<CGEventField>(field), value);
    }
}

void setFlags(Event& event, uint64_t flags)
{
    @autoreleasepool {
        CGEventSetFlags(event.event, static_cast<CGEventFlags>(flags));
    }
}

void keyboardSetUnicodeString(Event& event, std::u16string_view units)
{
    @autoreleasepool {
        CGEventKeyboardSetUnicodeString(event.event, static_cast<UniCharCount>(units.size()),
                                        reinterpret_cast<const UniChar*>(units.data()));
        event.text = true;
    }
}

// Outside a GUI login session there is no input stream to post into.
void post(Event& event)
{
    if (macos::outsideLoginSession()) return;
    @autoreleasepool {
        if (event.text) {
            // The pace of typed text (see textPace); the first run of a request waits only when
            // the previous request typed a moment ago.
            std::this_thread::sleep_until(lastTextPost + textPace);
        }
        const CGEventType type = CGEventGetType(event.event);
        CGEventPost(kCGHIDEventTap, event.event);
        if (event.text) lastTextPost = std::chrono::steady_clock::now();
        if (movesPointer(type)) awaitedLocation = CGEventGetLocation(event.event);
    }
}

// CGEventPost hands each event to the system's input stream as it is called; what can lag is the
// window server's idea of where the pointer is. Waits, within pointerWait, until the pointer is
// where the last pointer event put it (to within half a point, so that a position the window
// server keeps whole still counts), so that the next request sees the move.
void flushEvents()
{
    @autoreleasepool {
        const auto awaited = std::exchange(awaitedLocation, std::nullopt);
        if (!awaited) return;
        const auto deadline = std::chrono::steady_clock::now() + pointerWait;
        for (;;) {
            const auto now = pointerNow();
            const bool there = !now || (std::fabs(now->x - awaited->x) <= 0.5 && std::fabs(now->y - awaited->y) <= 0.5);
            if (there || std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// No watcher on macOS yet: keys and buttons posted at the HID tap that were down when the agent
// was killed stay down there.
void startReleaseWatcher() {}
void stopReleaseWatcher() {}

// Text is posted as the characters themselves, with nothing bound or kept.
std::optional<std::string> takeTextFailure()
{
    return std::nullopt;
}

void forgetTypedText() {}

double systemUptime()
{
    @autoreleasepool {
        return [NSProcessInfo processInfo].systemUptime;
    }
}

double doubleClickInterval()
{
    @autoreleasepool {
        return [NSEvent doubleClickInterval];
    }
}

}  // namespace platform
