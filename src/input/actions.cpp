#include "input/actions.h"

#include "operations/cancel.h"
#include "input/input.h"
#include "platform/screens.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace input {

// The alternative spellings a combination may use for the agent's key names.
struct Alias {
    std::string_view name;
    std::string_view key;
};

static constexpr Alias aliases[] = {
    {"control", "ctrl"}, {"option", "alt"}, {"super", "meta"}, {"cmd", "meta"},
    {"command", "meta"}, {"win", "meta"},   {"return", "enter"},
};

platform::Status desktopReachable()
{
    if (auto reason = platform::displayUnavailable()) return platform::failure(platform::Fault::noDesktop, std::move(*reason));
    return {};
}

platform::Result<PointerState> pointerState()
{
    if (auto reachable = desktopReachable(); !reachable) return reachable.error();
    const auto& held = state().heldButtons;
    return PointerState{currentLocation(), std::vector<std::string>(held.begin(), held.end())};
}

platform::Status moveTo(platform::Point target)
{
    // Moved as "mouseMove" moves, by the offset from where the pointer is, so the two move alike.
    const platform::Point p = currentLocation();
    const platform::Point q = clampToScreens(target);
    return moveMouse(q.x - p.x, q.y - p.y);
}

bool click(const std::string& button, int count)
{
    const auto previous = state().clicks.find(button);
    if (previous != state().clicks.end()) {
        const double since = platform::systemUptime() - previous->second.time;
        const double interval = platform::doubleClickInterval();
        if (since < interval + seriesMargin) platform::sleepFor(interval + seriesMargin - since);
    }
    bool posted = true;
    for (int i = 0; i < count; ++i) {
        if (i > 0) platform::sleepFor(clickGap);
        posted = bool(mouseButton(button, true)) && posted;
        platform::flushInput();
        platform::sleepFor(clickHold);
        posted = bool(mouseButton(button, false)) && posted;
        platform::flushInput();
    }
    return posted;
}

std::variant<std::vector<ComboKey>, std::string> parseCombo(std::string_view keys)
{
    std::vector<ComboKey> result;
    size_t start = 0;
    while (true) {
        const size_t end = keys.find('+', start);
        std::string_view name = keys.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string_view tableName = name;
        for (const Alias& alias : aliases)
            if (alias.name == name) tableName = alias.key;
        if (isKeyName(tableName)) {
            result.push_back({std::string(tableName), std::nullopt});
        } else if (const auto platformKey = platform::keyNamed(name)) {
            // A platform's own modifier keys are held as the agent's modifiers are.
            if (platformKey->modifier)
                result.push_back({std::string(modifierName(*platformKey->modifier)), std::nullopt});
            else
                result.push_back({"", platformKey});
        } else {
            return std::string(name);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return result;
}

// Presses or releases one key of a combination; false when no event could be made.
static bool pressKey(const ComboKey& key, bool down)
{
    if (!key.platformKey) return bool(input::key(key.name, down));
    return bool(platform::pressPlatformKey(key.platformKey->code, down, state().modifiers));
}

// Presses the keys in order, noting each one pressed; false when one cannot be pressed.
static bool pressKeys(const std::vector<ComboKey>& keys, std::vector<const ComboKey*>& pressed)
{
    for (const ComboKey& key : keys) {
        // A modifier held through "key" stays as it is, and so does one named twice.
        const auto modifier = key.platformKey ? std::nullopt : modifierOf(key.name);
        if (modifier && state().modifiers.has(*modifier)) continue;
        if (!pressKey(key, true)) return false;
        pressed.push_back(&key);
    }
    return true;
}

static void releaseKeys(std::vector<const ComboKey*>& pressed)
{
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) pressKey(**it, false);
    pressed.clear();
}

// Why a pause ended early.
static Held interruption()
{
    return operations::cancelRequested() ? Held::cancelled : Held::stopped;
}

Held pressCombo(const std::vector<ComboKey>& keys, std::chrono::milliseconds hold)
{
    std::vector<const ComboKey*> pressed;
    Held result = Held::done;
    if (!pressKeys(keys, pressed)) {
        result = Held::failed;
    } else if (hold.count() > 0) {
        platform::flushInput();
        if (!operations::pauseFor(hold)) result = interruption();
    }
    releaseKeys(pressed);
    platform::flushInput();
    return result;
}

bool pressCombo(const std::vector<ComboKey>& keys)
{
    return pressCombo(keys, std::chrono::milliseconds(0)) == Held::done;
}

Held clickWith(std::optional<platform::Point> at, const std::string& button, int count, const std::vector<ComboKey>& keys)
{
    if (at) {
        if (!moveTo(*at)) return Held::lost;
        platform::flushInput();
    }
    std::vector<const ComboKey*> pressed;
    const bool held = pressKeys(keys, pressed);
    bool clicked = true;
    if (held) {
        if (!pressed.empty()) platform::flushInput();
        clicked = click(button, count);
    }
    if (!pressed.empty()) {
        releaseKeys(pressed);
        platform::flushInput();
    }
    if (!held) return Held::failed;
    return clicked ? Held::done : Held::lost;
}

Held drag(platform::Point from, platform::Point to, const std::string& button, const std::vector<ComboKey>& keys,
          std::chrono::milliseconds duration)
{
    std::vector<const ComboKey*> pressed;
    bool buttonDown = false;
    // Lets go of everything pressed so far, whichever way the drag ends.
    const auto finish = [&](Held result) {
        if (buttonDown) (void)mouseButton(button, false);
        platform::flushInput();
        releaseKeys(pressed);
        platform::flushInput();
        return result;
    };
    if (!moveTo(from)) return finish(Held::lost);
    if (!pressKeys(keys, pressed)) return finish(Held::failed);
    platform::flushInput();
    if (!operations::pauseFor(dragHover)) return finish(interruption());
    buttonDown = true;
    if (!mouseButton(button, true)) return finish(Held::lost);
    platform::flushInput();
    if (!operations::pauseFor(dragPressed)) return finish(interruption());

    // Where the press was, the screens' limits applied, so the first move starts from there.
    const platform::Point start = clampToScreens(from);
    const platform::Point end = clampToScreens(to);
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double distance = std::hypot(dx, dy);
    platform::Point first = end;
    if (distance > dragThreshold) first = {start.x + dx / distance * dragThreshold, start.y + dy / distance * dragThreshold};
    if (!moveTo(first)) return finish(Held::lost);
    platform::flushInput();
    if (!operations::pauseFor(dragStarted)) return finish(interruption());

    const int64_t steps = std::max<int64_t>(1, (duration.count() + dragStep.count() - 1) / dragStep.count());
    const double startTime = platform::systemUptime();
    for (int64_t i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(steps);
        if (!moveTo({first.x + (end.x - first.x) * f, first.y + (end.y - first.y) * f})) return finish(Held::lost);
        platform::flushInput();
        // Each step waits for its moment on the clock, so slow event posting does not add up.
        const double due = startTime + static_cast<double>(duration.count()) / 1000 * f;
        const auto left = std::chrono::milliseconds(std::lround((due - platform::systemUptime()) * 1000));
        if (!operations::pauseFor(left)) return finish(interruption());
    }
    // A point aside and back, each after a third of the pause at the end: a drag source that
    // set its drag up late (a busy browser) has seen no move over the target yet, and tells the
    // target where the pointer is only when it moves.
    const auto third = dragArrived / 3;
    if (!operations::pauseFor(third)) return finish(interruption());
    if (!moveTo({end.x + (end.x >= 1 ? -1 : 1), end.y})) return finish(Held::lost);
    platform::flushInput();
    if (!operations::pauseFor(third)) return finish(interruption());
    if (!moveTo(end)) return finish(Held::lost);
    platform::flushInput();
    if (!operations::pauseFor(dragArrived - 2 * third)) return finish(interruption());
    buttonDown = false;
    const bool released = bool(mouseButton(button, false));
    return finish(released ? Held::done : Held::lost);
}

}  // namespace input
