// Synthesised input through Quartz Event Services, plus the system-defined events of media keys
// made by AppKit.
#include "platform/events.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

// Each owns one reference to its Quartz object.
struct platform::EventSource {
    CGEventSourceRef source = nullptr;
};

struct platform::Event {
    CGEventRef event = nullptr;
};

namespace platform {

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
    CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    if (!source) return nullptr;
    return EventSourceRef(new EventSource{source});
}

EventRef createLocationEvent()
{
    return own(CGEventCreate(nullptr));
}

Point getLocation(const Event& event)
{
    const CGPoint location = CGEventGetLocation(event.event);
    return {location.x, location.y};
}

EventRef createMouseEvent(EventSource* source, EventType type, Point position, MouseButton button)
{
    return own(CGEventCreateMouseEvent(sourceOf(source), static_cast<CGEventType>(type),
                                       CGPointMake(position.x, position.y), static_cast<CGMouseButton>(button)));
}

EventRef createKeyboardEvent(EventSource* source, uint16_t virtualKey, bool keyDown)
{
    return own(CGEventCreateKeyboardEvent(sourceOf(source), static_cast<CGKeyCode>(virtualKey), keyDown));
}

EventRef createScrollWheelEvent(EventSource* source, int32_t vertical, int32_t horizontal)
{
    return own(CGEventCreateScrollWheelEvent2(sourceOf(source), kCGScrollEventUnitPixel, 2, vertical, horizontal, 0));
}

EventRef createSystemDefinedEvent(uint64_t modifierFlags, int16_t subtype, int64_t data1, int64_t data2)
{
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
    CGEventSetIntegerValueField(event.event, static_cast<CGEventField>(field), value);
}

void setFlags(Event& event, uint64_t flags)
{
    CGEventSetFlags(event.event, static_cast<CGEventFlags>(flags));
}

void keyboardSetUnicodeString(Event& event, std::u16string_view units)
{
    CGEventKeyboardSetUnicodeString(event.event, static_cast<UniCharCount>(units.size()),
                                    reinterpret_cast<const UniChar*>(units.data()));
}

void post(Event& event)
{
    CGEventPost(kCGHIDEventTap, event.event);
}

// Nothing to do: CGEventPost delivers each event into the system's input stream as it is called,
// and the process keeps no queue of its own to drain.
void flushEvents() {}

double systemUptime()
{
    @autoreleasepool {
        return [NSProcessInfo processInfo].systemUptime;
    }
}

double doubleClickInterval()
{
    return [NSEvent doubleClickInterval];
}

}  // namespace platform
