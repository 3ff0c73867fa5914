// Input on the simulated desktop: the pointer moves, buttons and keys are held and let go, text
// is typed into one buffer, and every event is kept in order for tests to read.
#include "platform/input.h"
#include "platform/sim/desktop.h"

#include <algorithm>

namespace platform {

using Kind = sim::InputEvent::Kind;

// The single failure for events that cannot be posted, so each input call reports it alike.
static Failure refused()
{
    return failure(Fault::failed, "no event could be posted");
}

// Keeps the event and tells the test.
static Status deliver(const sim::InputEvent& event)
{
    auto& d = sim::desktop();
    d.posted.push_back(event);
    // Callers change the pointer, held keys or typed text before delivering, so the hook sees the
    // desktop as the event left it.
    if (d.afterPost) d.afterPost(d.posted.back());
    return {};
}

void openInput()
{
    ++sim::desktop().inputOpened;
}

Result<Point> pointerPosition()
{
    // The flag that blocks posting makes reading the pointer fail as well.
    if (sim::desktop().failEventCreation) return refused();
    return sim::desktop().pointer;
}

Status movePointer(Point to, HeldButtons held, Modifiers modifiers)
{
    auto& d = sim::desktop();
    // Checked before anything changes, so a refused move leaves the pointer where it was and logs
    // nothing.
    if (d.failEventCreation) return refused();
    d.pointer = to;
    return deliver({.kind = Kind::move, .position = to, .held = held, .modifiers = modifiers});
}

// A held button is kept with its click count: the second press of a double click stores 2, and
// letting go removes the entry. The event takes the pointer's current position, so a click
// elsewhere needs movePointer first.
Status pressButton(Button button, bool down, int64_t clickCount, Modifiers modifiers)
{
    auto& d = sim::desktop();
    if (d.failEventCreation) return refused();
    if (down)
        d.buttonsDown[button] = clickCount;
    else
        d.buttonsDown.erase(button);
    return deliver({.kind = Kind::button,
                    .position = d.pointer,
                    .button = button,
                    .clickCount = clickCount,
                    .down = down,
                    .modifiers = modifiers});
}

Status turnWheel(int64_t vertical, int64_t horizontal, Modifiers modifiers)
{
    if (sim::desktop().failEventCreation) return refused();
    return deliver({.kind = Kind::wheel, .vertical = vertical, .horizontal = horizontal, .modifiers = modifiers});
}

// Notes a key going down or up in the list of what is held.
template <class T>
static void hold(std::vector<T>& held, const T& key, bool down)
{
    // Each key is listed at most once: a repeated down adds nothing, one up removes it, and an up
    // for a key that is not held is ignored. The callers still log an event in each of these
    // cases.
    const auto found = std::find(held.begin(), held.end(), key);
    if (down && found == held.end()) held.push_back(key);
    if (!down && found != held.end()) held.erase(found);
}

Status pressKey(std::string_view name, bool down, Modifiers modifiers)
{
    auto& d = sim::desktop();
    // An empty name is invalid even while posting fails; any other name is accepted without a
    // lookup.
    if (name.empty()) return failure(Fault::invalid, "unknown key");
    if (d.failEventCreation) return refused();
    hold(d.keysDown, std::string(name), down);
    return deliver({.kind = Kind::key, .down = down, .name = std::string(name), .modifiers = modifiers});
}

std::optional<PlatformKey> keyNamed(std::string_view name)
{
    const auto& keys = sim::desktop().namedKeys;
    const auto found = keys.find(std::string(name));
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

Status pressPlatformKey(uint32_t code, bool down, Modifiers modifiers)
{
    auto& d = sim::desktop();
    // A refused code never enters the held list, so nothing is left to release.
    if (std::find(d.unpressableKeys.begin(), d.unpressableKeys.end(), code) != d.unpressableKeys.end() ||
        d.failEventCreation)
        return refused();
    hold(d.platformKeysDown, code, down);
    return deliver({.kind = Kind::platformKey, .down = down, .code = code, .modifiers = modifiers});
}

// Typing "ab" and then "c" leaves "abc" in the buffer and two events in the log.
Status typeText(std::string_view text)
{
    auto& d = sim::desktop();
    // Empty text succeeds without an event, even while posting is set to fail.
    if (text.empty()) return {};
    if (d.failEventCreation) return refused();
    d.typed += text;
    return deliver({.kind = Kind::text, .text = std::string(text)});
}

Status pressMediaKey(std::string_view name, bool down)
{
    auto& d = sim::desktop();
    if (d.failEventCreation) return refused();
    // Media keys share the held list with pressKey, so the same name pressed through both calls is
    // listed once.
    hold(d.keysDown, std::string(name), down);
    return deliver({.kind = Kind::media, .down = down, .name = std::string(name)});
}

void flushInput()
{
    ++sim::desktop().flushes;
}

// The simulated desktop ends with the process.
void startReleaseWatcher() {}
void stopReleaseWatcher() {}

std::optional<std::string> takeTextFailure()
{
    // Reading clears the failure, so each one is reported a single time.
    return std::exchange(sim::desktop().textFailure, std::nullopt);
}

// Only counts the request; the typed buffer is left as it is.
void forgetTypedText()
{
    ++sim::desktop().typedTextForgotten;
}

// Records the requested time and moves the clock on instead of waiting, so afterWait can play out
// what happens in the meantime.
void sleepFor(double seconds)
{
    auto& d = sim::desktop();
    d.sleeps.push_back(seconds);
    d.uptime += seconds;
    if (d.afterWait) d.afterWait();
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
