// Synthesised input: the state shared by pointer, button, wheel, key and text operations, and
// the operations themselves, in plain values.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"
#include "platform/input.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace input {

struct ClickRecord {
    double time = 0;  // uptime of the latest press
    int64_t count = 0;
};

// What requests hold down between requests, so that moves become drags, keys carry the held
// modifiers, presses count into double clicks and everything is let go at the end.
struct State {
    // The modifiers held down through "key" requests.
    platform::Modifiers modifiers;
    // The button names held through "mouseButton" presses, exactly as the requests spelled them.
    std::set<std::string> heldButtons;
    // The key names (ordinary, modifier and media keys) pressed through "key" and not released
    // since, oldest press first; each name once.
    std::vector<std::string> heldKeys;
    // Per button name, the latest press: successive presses within the double-click interval count up.
    std::map<std::string, ClickRecord> clicks;
};

// The one input state of the agent.
State& state();

// Starts from nothing held and prepares the platform's input; called once at start-up before the first request is read.
void startInput();
// Releases every mouse button and key (ordinary, modifier or media key) that requests left
// held, through the same operations their release requests use: the buttons, then the keys
// in the reverse order of their presses. Called once serving has ended.
void releaseHeld();

// The agent's key names: ordinary and modifier keys, and media keys.
bool isKeyName(std::string_view name);
bool isMediaKey(std::string_view name);
// The modifier a key name holds down; nothing for a key that is no modifier.
std::optional<platform::Modifier> modifierOf(std::string_view name);
// The key name of a modifier ("shift", "ctrl", "alt", "meta", "capslock").
std::string_view modifierName(platform::Modifier modifier);

// The pointer's position in global display coordinates; (0, 0) when it cannot be read.
platform::Point currentLocation();
// The point limited to the bounding box of the screens, one point inside its right and bottom
// edges; unchanged when there are no screens. A point in a gap between screens stays there.
platform::Point clampToScreens(platform::Point point);
// Moves the pointer by an offset, within the screens; a drag while a button is held.
platform::Status moveMouse(double dx, double dy);
// Places the pointer at fractions of a window's bounds, a drag only while "left" is held.
platform::Status moveToFraction(const platform::Rect& bounds, double x, double y);

// Presses or releases a button by name ("right", "middle", any other name acting as the left
// button), counting presses into double and triple clicks. The name is held even when the press
// could not be posted.
platform::Status mouseButton(const std::string& name, bool down);
// Turns the wheel by amounts in the controller's units; 120 is one notch.
platform::Status wheel(int64_t vertical, int64_t horizontal);

// Presses or releases a named key, modifier or media key; `invalid` for an unknown name, a
// failure when no event could be posted (a modifier's change is kept even then).
platform::Status key(std::string_view name, bool down);

// Types the text with no modifier held and waits until it is delivered; the platform's reason
// when it may not have arrived as sent.
platform::Status typeText(std::string_view text);

}  // namespace input
