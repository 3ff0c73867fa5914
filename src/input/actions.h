// Pointer and keyboard actions that take one request each: the pointer's position and held
// buttons, a move to a point, single, double and triple clicks, and key combinations.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"
#include "platform/input.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace input {

// Pauses of a click, in seconds: a button stays down this long, and the next press of a double
// or triple click follows the release after this long, so that toolkits see every event apart
// and well inside their double-click time.
inline constexpr double clickHold = 0.008;
inline constexpr double clickGap = 0.03;
// How much longer than the double-click interval a new series waits after the last press: the
// X server stamps events when it gets to them, later than the agent counted them on a busy machine.
inline constexpr double seriesMargin = 0.1;

// Whether the desktop can be reached: `noDesktop` with the reason when it cannot.
platform::Status desktopReachable();

// Where the pointer is and the button names held through requests, in name order.
struct PointerState {
    platform::Point position;
    std::vector<std::string> buttons;
};
platform::Result<PointerState> pointerState();

// Moves the pointer to a point, clamped to the screens; a drag while a button is held.
platform::Status moveTo(platform::Point target);

// A single, double or triple click (count 1 to 3) of a button at the pointer's position, with the
// held modifiers. A press of the same button less than the double-click interval before would
// make the first press continue an earlier series: the click waits until the interval (and a
// margin) has run out. False when an event could not be posted.
bool click(const std::string& button, int count);

// One key of a combination: a name of the agent's key table, or a key by the platform's own name.
struct ComboKey {
    std::string name;                       // the table name; empty for a platform key
    std::optional<platform::PlatformKey> platformKey;
};

// The keys of a combination such as "ctrl+shift+t", in order, or the first name that is no key.
std::variant<std::vector<ComboKey>, std::string> parseCombo(std::string_view keys);

// Presses the keys in order and releases them in reverse. Modifiers already held through "key"
// requests are neither pressed nor released. When a key cannot be pressed, the keys pressed
// before it are released and false is returned.
bool pressCombo(const std::vector<ComboKey>& keys);

// How an action that holds keys or buttons for a while ended. Whatever it pressed is released in
// every case.
enum class Held {
    done,
    failed,     // a key could not be pressed
    cancelled,  // the front end cancelled it
    stopped,    // a stop signal asked the agent to end
    lost,       // a pointer event could not be posted: the desktop went away meanwhile
};

// As pressCombo, the keys held down `hold` before they are released.
Held pressCombo(const std::vector<ComboKey>& keys, std::chrono::milliseconds hold);

// A click (see click) after moving the pointer to `at` when given, with the keys held around
// it; `failed` when a key could not be pressed (nothing is clicked then), `lost` when the move or
// a button event could not be posted.
Held clickWith(std::optional<platform::Point> at, const std::string& button, int count, const std::vector<ComboKey>& keys);

// Pauses of a drag: after the pointer reaches the start, after the press, after the first small
// move and before the release, so that toolkits and browsers see each stage apart.
inline constexpr std::chrono::milliseconds dragHover{30};
inline constexpr std::chrono::milliseconds dragPressed{60};
inline constexpr std::chrono::milliseconds dragStarted{60};
inline constexpr std::chrono::milliseconds dragArrived{300};
// The first move after the press: past the distance toolkits wait for before a drag begins
// (GTK 8 px, Qt 10 px, browsers about 5 px).
inline constexpr double dragThreshold = 12;
// The paced moves come about this often.
inline constexpr std::chrono::milliseconds dragStep{16};

// A drag with a button from one point to another (global display coordinates, limited to the
// screens), the keys held from before the press until after the release: the first move goes
// dragThreshold points toward the end, the rest in even steps over `duration`; at the end the
// pointer moves one point aside and back during the pause before the release. A move or button
// event that cannot be posted ends it, `lost`, after letting go of what it pressed.
Held drag(platform::Point from, platform::Point to, const std::string& button, const std::vector<ComboKey>& keys,
          std::chrono::milliseconds duration);

}  // namespace input
