/*
 * Builds input events and posts them to the simulated desktop. A create function fills a record,
 * the setters amend it, and only post copies it into the desktop's log, so an event that is never
 * posted leaves no trace. Flags on the desktop make creation fail, which callers see as a null
 * event. Time is simulated too: sleeping just advances the desktop's clock.
 */
#include "platform/events.h"
#include "platform/sim/desktop.h"

#include <algorithm>

// Carries no data; an event only notes whether a source was given.
struct platform::EventSource {};

// An event under construction; posting appends it to the desktop's log.
struct platform::Event {
    sim::PostedEvent record;
};

namespace platform {

void EventSourceDeleter::operator()(EventSource* source) const noexcept
{
    delete source;
}

// Stands after the struct's definition, since delete needs the complete type to destroy the
// record's members.
void EventDeleter::operator()(Event* event) const noexcept
{
    delete event;
}

// Every event is created through here, so failEventCreation stops all kinds at once. Callers must
// test for null before writing to the record.
static EventRef make(EventSource* source, sim::PostedEvent::Kind kind)
{
    if (sim::desktop().failEventCreation) return nullptr;
    EventRef event(new Event);
    event->record.kind = kind;
    event->record.hadSource = source != nullptr;
    return event;
}

EventSourceRef createEventSource()
{
    // Governed by its own flag, apart from event creation. The create functions accept a null
    // source and record hadSource as false.
    return sim::desktop().eventSourceAvailable ? EventSourceRef(new EventSource) : nullptr;
}

// Takes the pointer's position at creation, so getLocation keeps returning that point even if the
// pointer moves afterwards.
EventRef createLocationEvent()
{
    EventRef event = make(nullptr, sim::PostedEvent::Kind::mouse);
    if (event) event->record.position = sim::desktop().pointer;
    return event;
}

Point getLocation(const Event& event)
{
    return event.record.position;
}

EventRef createMouseEvent(EventSource* source, EventType type, Point position, MouseButton button)
{
    EventRef event = make(source, sim::PostedEvent::Kind::mouse);
    if (!event) return nullptr;
    event->record.type = type;
    event->record.position = position;
    event->record.button = button;
    return event;
}

EventRef createKeyboardEvent(EventSource* source, uint16_t virtualKey, bool keyDown)
{
    EventRef event = make(source, sim::PostedEvent::Kind::keyboard);
    if (!event) return nullptr;
    event->record.virtualKey = virtualKey;
    event->record.keyDown = keyDown;
    return event;
}

EventRef createScrollWheelEvent(EventSource* source, int32_t vertical, int32_t horizontal)
{
    EventRef event = make(source, sim::PostedEvent::Kind::scrollWheel);
    if (!event) return nullptr;
    event->record.wheelVertical = vertical;
    event->record.wheelHorizontal = horizontal;
    return event;
}

// Takes no source, so hadSource is false for these events.
EventRef createSystemDefinedEvent(uint64_t modifierFlags, int16_t subtype, int64_t data1, int64_t data2)
{
    EventRef event = make(nullptr, sim::PostedEvent::Kind::systemDefined);
    if (!event) return nullptr;
    event->record.modifierFlags = modifierFlags;
    event->record.subtype = subtype;
    event->record.data1 = data1;
    event->record.data2 = data2;
    return event;
}

std::optional<NamedKey> keyNamed(std::string_view name)
{
    const auto& keys = sim::desktop().namedKeys;
    const auto found = keys.find(std::string(name));
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

EventRef createNamedKeyEvent(EventSource* source, uint32_t code, bool keyDown)
{
    // An unpressable code and a failed creation both give null, so the caller cannot tell them
    // apart.
    const auto& unpressable = sim::desktop().unpressableKeys;
    if (std::find(unpressable.begin(), unpressable.end(), code) != unpressable.end()) return nullptr;
    EventRef event = make(source, sim::PostedEvent::Kind::keyboard);
    if (!event) return nullptr;
    event->record.namedKey = code;
    event->record.keyDown = keyDown;
    return event;
}

// Returns without really waiting. With uptime at 10, sleeping 0.5 sets it to 10.5 before afterWait
// runs, so the hook sees the later time.
void sleepFor(double seconds)
{
    auto& d = sim::desktop();
    d.sleeps.push_back(seconds);
    d.uptime += seconds;
    if (d.afterWait) d.afterWait();
}

void setIntegerValueField(Event& event, EventField field, int64_t value)
{
    event.record.fields[field] = value;
}

void setFlags(Event& event, uint64_t flags)
{
    event.record.flags = flags;
}

// Replaces any earlier text and copies the units, so the view need not outlive the call.
void keyboardSetUnicodeString(Event& event, std::u16string_view units)
{
    event.record.text.assign(units);
}

// Only mouse events move the pointer. The log gets a copy, so the caller still owns the event and
// may change it and post it again as a further entry. The hook runs last, with pointer and log
// already updated.
void post(Event& event)
{
    auto& d = sim::desktop();
    if (event.record.kind == sim::PostedEvent::Kind::mouse) d.pointer = event.record.position;
    d.posted.push_back(event.record);
    if (d.afterPost) d.afterPost(event.record);
}

void flushEvents()
{
    ++sim::desktop().flushes;
}

// The simulated desktop ends with the process.
void startReleaseWatcher() {}
void stopReleaseWatcher() {}

std::optional<std::string> takeTextFailure()
{
    // Hands the failure over once; the next call gets nothing until another is set.
    return std::exchange(sim::desktop().textFailure, std::nullopt);
}

void forgetTypedText()
{
    ++sim::desktop().typedTextForgotten;
}

double systemUptime()
{
    return sim::desktop().uptime;
}

double doubleClickInterval()
{
    return sim::desktop().doubleClickInterval;
}

}  // namespace platform
