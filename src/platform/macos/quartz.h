// The thin layer of Quartz Event Services (and AppKit's system-defined events) under the macOS
// input rules: each function makes one Quartz call or event and nothing else, so that the rules
// in input_rules.cpp run against a fake of this layer in the unit tests.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace macos::quartz {

// A mouse event as CGEventCreateMouseEvent takes it, with the integer fields set when given.
struct MouseEvent {
    int type = 0;    // a CGEventType
    int button = 0;  // a CGMouseButton
    platform::Point position;
    std::optional<int64_t> clickState;  // kCGMouseEventClickState
    std::optional<int64_t> deltaX;      // kCGMouseEventDeltaX
    std::optional<int64_t> deltaY;      // kCGMouseEventDeltaY
    uint64_t flags = 0;
};

// Creates the event source of every event but system-defined ones, from the combined HID
// state; events are made without a source when the system refuses one.
void openSource();
// Where CGEventCreate(NULL) says the pointer is; nothing when no event can be made.
std::optional<platform::Point> pointerLocation();
// Each makes the event, sets its fields and flags and posts it at the HID tap; false when no
// event could be made.
bool postMouse(const MouseEvent& event);
// A keyboard event; `text`, when not empty, is its Unicode string. Events carrying text are
// posted no closer together than apps read them reliably.
bool postKey(uint16_t virtualKey, bool down, uint64_t flags, std::u16string_view text);
// A scroll-wheel event in pixels, two wheels.
bool postScroll(int32_t vertical, int32_t horizontal, uint64_t flags);
// An NSEvent of the system-defined type at (0, 0), timestamp 0, window 0, without a source.
bool postSystemDefined(uint64_t modifierFlags, int16_t subtype, int64_t data1, int64_t data2);
// Waits, within a quarter second, until the window server has the pointer at the point (within
// half a point).
void waitForPointerAt(platform::Point point);
// NSProcessInfo's system uptime and NSEvent's double-click interval, in seconds.
double systemUptime();
double doubleClickInterval();

}  // namespace macos::quartz
