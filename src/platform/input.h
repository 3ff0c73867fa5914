// Synthesised input: the pointer, its buttons and wheel, keys by name, typed text and media keys,
// posted where hardware input enters the desktop. Coordinates are global, top-left, in points.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Button { left, right, middle };

// The buttons held down while the pointer moves: a move with any of them held is a drag.
struct HeldButtons {
    bool left = false;
    bool right = false;
    bool middle = false;
};

// The modifier keys, and a set of them held down with an event.
enum class Modifier : uint8_t { shift, control, alt, meta, capsLock };

class Modifiers {
public:
    constexpr Modifiers() = default;
    constexpr bool has(Modifier m) const { return bits_ & bit(m); }
    constexpr void set(Modifier m, bool held) { bits_ = held ? (bits_ | bit(m)) : (bits_ & ~bit(m)); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const Modifiers&) const = default;
    constexpr Modifiers operator|(Modifiers other) const
    {
        Modifiers both;
        both.bits_ = bits_ | other.bits_;
        return both;
    }
    static constexpr Modifiers of(std::initializer_list<Modifier> held)
    {
        Modifiers set;
        for (Modifier m : held) set.set(m, true);
        return set;
    }

private:
    static constexpr uint8_t bit(Modifier m) { return static_cast<uint8_t>(1u << static_cast<uint8_t>(m)); }
    uint8_t bits_ = 0;
};

// The modifier keys in the order a release of everything lets them go.
inline constexpr Modifier allModifiers[] = {Modifier::shift, Modifier::control, Modifier::alt, Modifier::meta,
                                            Modifier::capsLock};

// Called once at start-up, before the first request: prepares posting, and lets go of what an
// agent killed earlier left held where the platform can see it.
void openInput();

// The pointer's position now; a failure when it cannot be read.
Result<Point> pointerPosition();
// Moves the pointer to a point (fractions kept until the back end must round), a drag while
// buttons are held; a failure when no event could be posted.
Status movePointer(Point to, HeldButtons held, Modifiers modifiers);
// Presses or releases a button at the pointer; clickCount is the press's place in its series
// (1 single, 2 double...), used where the platform carries it, ignored where clients count clicks.
Status pressButton(Button button, bool down, int64_t clickCount, Modifiers modifiers);
// Turns the wheels by amounts in the controller's units (120 is one notch; positive is up and
// left); amounts too small for a step are kept towards the next turn where the platform steps.
Status turnWheel(int64_t vertical, int64_t horizontal, Modifiers modifiers);
// Presses or releases a key by the agent's key name ("a", "enter", "f4", "shift"...); a modifier's
// own press is posted with its modifier in `modifiers`. Failure `invalid` for a name not in the
// agent's key table; a failure when no event could be posted.
Status pressKey(std::string_view name, bool down, Modifiers modifiers);

// A key the platform knows by a name of its own, beyond the agent's key names (on X11 any keysym
// name such as "Return", "KP_Add" or "F13"), and the modifier it holds down, if any.
struct PlatformKey {
    uint32_t code = 0;
    std::optional<Modifier> modifier;
};
// Nothing for a name the platform does not know.
std::optional<PlatformKey> keyNamed(std::string_view name);
// Presses or releases a key keyNamed gave; a failure when no event could be posted.
Status pressPlatformKey(uint32_t code, bool down, Modifiers modifiers);

// Types UTF-8 text as characters, whatever the keyboard layout, without any modifier held. Text
// may be typed as late as the next flush; takeTextFailure reports what did not arrive.
Status typeText(std::string_view text);
// Presses or releases a media key by name ("volumeup", "volumedown", "volumemute",
// "mediaplaypause", "medianext", "mediaprev"), without the held modifiers; `invalid` for another name.
Status pressMediaKey(std::string_view name, bool down);

// Returns once everything posted so far has reached the desktop, so that the next request sees
// its effect.
void flushInput();

// Started first thing, before any thread or connection exists: from then on what the agent
// holds down is let go of even if the agent ends without doing so itself (killed, crashed).
// Nothing where the system needs no such help.
void startReleaseWatcher();
// At the very end, once everything held was let go: that help is no longer needed.
void stopReleaseWatcher();

// Why text typed before the last flush did not all arrive as sent (on X11: the keyboard layout
// changed while it was typed, or the application did not read its keys); nothing when it did.
// Reported once.
std::optional<std::string> takeTextFailure();

// Called once at the end, after every key is released: drops what the platform keeps of typed
// text (on X11 the spare key codes' bindings, which any client could read).
void forgetTypedText();

// Waits that long before the next event is posted, so that clients see the events apart.
void sleepFor(double seconds);
// Seconds since the system started; never decreases.
double systemUptime();
// The user's double-click interval in seconds.
double doubleClickInterval();

}  // namespace platform
