// Synthesised input: the state shared by pointer, button, wheel, key and text events, the way
// every event is posted, and the requests that drive them.
#pragma once

#include "protocol/json.h"
#include "platform/events.h"
#include "platform/geometry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace input {

// The source of every synthesised event; null when the system refused one at start-up.
extern platform::EventSourceRef eventSource;
// The modifier-flag bits held down through "key" requests.
extern uint64_t eventFlags;
// The button names held through "mouseButton" presses, exactly as the requests spelled them.
extern std::set<std::string> heldButtons;

struct ClickRecord {
    double time = 0;  // uptime of the latest press
    int64_t count = 0;
};
// The key names (ordinary, modifier and media keys) pressed through "key" and not released
// since, oldest press first; each name once.
extern std::vector<std::string> heldKeys;

// Per button name, the latest press: successive presses within the double-click interval count up.
extern std::map<std::string, ClickRecord> clickCounts;

// Creates the event source; called once at start-up before the first request is read.
void startInput();
// Releases every mouse button and key (ordinary, modifier or media key) that requests left
// held, through the same events their release requests would post: the buttons, then the keys
// in the reverse order of their presses. Called once serving has ended.
void releaseHeld();

// The constant name tables.
std::optional<uint16_t> keyCode(std::string_view name);
std::optional<uint64_t> modifierFlag(std::string_view name);
std::optional<int64_t> mediaKey(std::string_view name);

inline constexpr uint64_t kCGEventFlagMaskAlphaShift = 0x10000;
inline constexpr uint64_t kCGEventFlagMaskShift = 0x20000;
inline constexpr uint64_t kCGEventFlagMaskControl = 0x40000;
inline constexpr uint64_t kCGEventFlagMaskAlternate = 0x80000;
inline constexpr uint64_t kCGEventFlagMaskCommand = 0x100000;

// Stamps the flags on an event and posts it; a null event (creation failed) posts nothing.
void postEvent(platform::EventRef event, uint64_t flags);

// The pointer's position in global display coordinates; (0, 0) when it cannot be read.
platform::Point currentLocation();
// The point limited to the bounding box of the screens, one point inside its right and bottom
// edges; unchanged when there are no screens. A point in a gap between screens stays there.
platform::Point clampToScreens(platform::Point point);
// Moves the pointer by an offset, within the screens; a drag while a button is held.
void moveMouse(double dx, double dy);
// Places the pointer at fractions of a window's bounds; false when no event could be made.
bool moveToFraction(const platform::Rect& bounds, double x, double y);

// A whole-number value of a double, truncated toward zero and held at the limits of the type.
int64_t saturatingInt64(double value);
int32_t saturatingInt32(double value);

void mouseButton(const std::string& name, bool down);
// Wheel amounts in the controller's units; 120 is one notch, posted as 40 pixels.
void wheel(int64_t vertical, int64_t horizontal);

// Presses or releases a named key, modifier or media key; false for an unknown name or when no
// event could be made.
bool key(std::string_view name, bool down);
void postMediaKey(int64_t type, bool down);

// The UTF-16 code units of valid UTF-8 text.
std::u16string utf16(std::string_view text);
// The text cut into runs of at most 16 units, never between the halves of a surrogate pair.
std::vector<std::u16string_view> textChunks(std::u16string_view units);
void typeText(std::string_view text);

protocol::Reply handleCursorTo(const protocol::Request& request);
protocol::Reply handleMouseMove(const protocol::Request& request);
protocol::Reply handleMouseButton(const protocol::Request& request);
protocol::Reply handleWheel(const protocol::Request& request);
protocol::Reply handleKey(const protocol::Request& request);
protocol::Reply handleText(const protocol::Request& request);

}  // namespace input
