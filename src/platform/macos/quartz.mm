// Quartz Event Services and AppKit's system-defined events, one call or event per function; the
// rules of what to post are in input_rules.cpp.
#include "platform/macos/quartz.h"
#include "platform/macos/session.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace macos::quartz {

// The source of every event but system-defined ones; null when the system refused one.
static CGEventSourceRef source = nullptr;

// When the last event carrying typed text was posted, and the least time between two of them.
// Apple's CGEventKeyboardSetUnicodeString documentation warns that application frameworks may
// ignore an event's Unicode string and translate its virtual key themselves (key 0 types "a"),
// and runs of such events posted back to back are dropped, repeated or mistyped by some
// applications. Input injectors that type this way pause between them: espanso's macOS injector
// sleeps between the press and the release of each Unicode chunk, and rustdesk's measurement of
// Unicode key sequences (on Windows, pull request 15243) found them garbled below 10 ms apart and
// reliable from 15 to 20 ms.
static std::chrono::steady_clock::time_point lastTextPost;
static constexpr auto textPace = std::chrono::milliseconds(20);

// How long a flush waits for the pointer to get there: events posted at the HID tap reach the
// window server asynchronously, and a click posted right after a move must not be judged
// against the old position.
static constexpr auto pointerWait = std::chrono::milliseconds(250);

// Posts at the HID tap and lets go of the event.
static bool post(CGEventRef event)
{
    if (!event) return false;
    CGEventPost(kCGHIDEventTap, event);
    CFRelease(event);
    return true;
}

// Outside a GUI login session there is no input stream: no source is made and no event posted.
void openSource()
{
    if (outsideLoginSession()) return;
    @autoreleasepool {
        if (!source) source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    }
}

std::optional<platform::Point> pointerLocation()
{
    @autoreleasepool {
        CGEventRef probe = CGEventCreate(nullptr);
        if (!probe) return std::nullopt;
        const CGPoint location = CGEventGetLocation(probe);
        CFRelease(probe);
        return platform::Point{location.x, location.y};
    }
}

bool postMouse(const MouseEvent& event)
{
    if (outsideLoginSession()) return false;
    @autoreleasepool {
        CGEventRef made = CGEventCreateMouseEvent(source, static_cast<CGEventType>(event.type),
                                                  CGPointMake(event.position.x, event.position.y),
                                                  static_cast<CGMouseButton>(event.button));
        if (!made) return false;
        if (event.clickState) CGEventSetIntegerValueField(made, kCGMouseEventClickState, *event.clickState);
        if (event.deltaX) CGEventSetIntegerValueField(made, kCGMouseEventDeltaX, *event.deltaX);
        if (event.deltaY) CGEventSetIntegerValueField(made, kCGMouseEventDeltaY, *event.deltaY);
        CGEventSetFlags(made, static_cast<CGEventFlags>(event.flags));
        return post(made);
    }
}

bool postKey(uint16_t virtualKey, bool down, uint64_t flags, std::u16string_view text)
{
    if (outsideLoginSession()) return false;
    @autoreleasepool {
        CGEventRef made = CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(virtualKey), down);
        if (!made) return false;
        if (!text.empty())
            CGEventKeyboardSetUnicodeString(made, static_cast<UniCharCount>(text.size()),
                                            reinterpret_cast<const UniChar*>(text.data()));
        CGEventSetFlags(made, static_cast<CGEventFlags>(flags));
        // The pace of typed text (see textPace); the first run of a request waits only when the
        // previous request typed a moment ago.
        if (!text.empty()) std::this_thread::sleep_until(lastTextPost + textPace);
        const bool posted = post(made);
        if (!text.empty()) lastTextPost = std::chrono::steady_clock::now();
        return posted;
    }
}

bool postScroll(int32_t vertical, int32_t horizontal, uint64_t flags)
{
    if (outsideLoginSession()) return false;
    @autoreleasepool {
        CGEventRef made = CGEventCreateScrollWheelEvent2(source, kCGScrollEventUnitPixel, 2, vertical, horizontal, 0);
        if (!made) return false;
        CGEventSetFlags(made, static_cast<CGEventFlags>(flags));
        return post(made);
    }
}

bool postSystemDefined(uint64_t modifierFlags, int16_t subtype, int64_t data1, int64_t data2)
{
    if (outsideLoginSession()) return false;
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
        // The Quartz event belongs to the autoreleased NSEvent.
        CGEventRef quartz = event ? event.CGEvent : nullptr;
        if (!quartz) return false;
        CGEventPost(kCGHIDEventTap, quartz);
        return true;
    }
}

void waitForPointerAt(platform::Point point)
{
    const auto deadline = std::chrono::steady_clock::now() + pointerWait;
    for (;;) {
        const auto now = pointerLocation();
        const bool there = !now || (std::fabs(now->x - point.x) <= 0.5 && std::fabs(now->y - point.y) <= 0.5);
        if (there || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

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

}  // namespace macos::quartz
