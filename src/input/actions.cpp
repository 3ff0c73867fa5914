#include "input/actions.h"

#include "operations/cancel.h"
#include "protocol/reply.h"
#include "input/input.h"
#include "platform/screens.h"
#include "jsonl/settle.h"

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

// The modifier name of a flag bit, so that a platform's own modifier keys are held as the
// agent's modifiers are.
static std::optional<std::string_view> modifierName(uint64_t flag)
{
    for (std::string_view name : {"shift", "ctrl", "alt", "meta", "capslock"})
        if (modifierFlag(name) == flag) return name;
    return std::nullopt;
}

// Reply coordinates are whole points: the point's own pixel, also left of or above the origin.
static int64_t wholeCoordinate(double value)
{
    if (!(std::fabs(value) < 0x1p62)) return std::isnan(value) ? 0 : (value > 0 ? int64_t{1} << 62 : -(int64_t{1} << 62));
    return static_cast<int64_t>(std::floor(value));
}

void moveTo(platform::Point target)
{
    // Moved as "mouseMove" moves, by the offset from where the pointer is, so the two move alike.
    const platform::Point p = currentLocation();
    const platform::Point q = clampToScreens(target);
    moveMouse(q.x - p.x, q.y - p.y);
}

void click(const std::string& button, int count)
{
    const auto previous = clickCounts.find(button);
    if (previous != clickCounts.end()) {
        const double since = platform::systemUptime() - previous->second.time;
        const double interval = platform::doubleClickInterval();
        if (since < interval + seriesMargin) platform::sleepFor(interval + seriesMargin - since);
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0) platform::sleepFor(clickGap);
        mouseButton(button, true);
        platform::flushEvents();
        platform::sleepFor(clickHold);
        mouseButton(button, false);
        platform::flushEvents();
    }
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
        if (keyCode(tableName)) {
            result.push_back({std::string(tableName), std::nullopt});
        } else if (const auto platformKey = platform::keyNamed(name)) {
            const auto modifier = platformKey->modifierFlag ? modifierName(platformKey->modifierFlag) : std::nullopt;
            if (modifier)
                result.push_back({std::string(*modifier), std::nullopt});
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
    if (!key.platformKey) return input::key(key.name, down);
    platform::EventRef event = platform::createNamedKeyEvent(eventSource.get(), key.platformKey->code, down);
    if (!event) return false;
    postEvent(std::move(event), eventFlags);
    return true;
}

// Presses the keys in order, noting each one pressed; false when one cannot be pressed.
static bool pressKeys(const std::vector<ComboKey>& keys, std::vector<const ComboKey*>& pressed)
{
    for (const ComboKey& key : keys) {
        // A modifier held through "key" stays as it is, and so does one named twice.
        const auto flag = key.platformKey ? std::nullopt : modifierFlag(key.name);
        if (flag && (eventFlags & *flag)) continue;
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
        platform::flushEvents();
        if (!operations::pauseFor(hold)) result = interruption();
    }
    releaseKeys(pressed);
    platform::flushEvents();
    return result;
}

bool pressCombo(const std::vector<ComboKey>& keys)
{
    return pressCombo(keys, std::chrono::milliseconds(0)) == Held::done;
}

Held drag(platform::Point from, platform::Point to, const std::string& button, const std::vector<ComboKey>& keys,
          std::chrono::milliseconds duration)
{
    std::vector<const ComboKey*> pressed;
    bool buttonDown = false;
    // Lets go of everything pressed so far, whichever way the drag ends.
    const auto finish = [&](Held result) {
        if (buttonDown) mouseButton(button, false);
        platform::flushEvents();
        releaseKeys(pressed);
        platform::flushEvents();
        return result;
    };
    moveTo(from);
    if (!pressKeys(keys, pressed)) return finish(Held::failed);
    platform::flushEvents();
    if (!operations::pauseFor(dragHover)) return finish(interruption());
    mouseButton(button, true);
    buttonDown = true;
    platform::flushEvents();
    if (!operations::pauseFor(dragPressed)) return finish(interruption());

    // Where the press was, the screens' limits applied, so the first move starts from there.
    const platform::Point start = clampToScreens(from);
    const platform::Point end = clampToScreens(to);
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double distance = std::hypot(dx, dy);
    platform::Point first = end;
    if (distance > dragThreshold) first = {start.x + dx / distance * dragThreshold, start.y + dy / distance * dragThreshold};
    moveTo(first);
    platform::flushEvents();
    if (!operations::pauseFor(dragStarted)) return finish(interruption());

    const int64_t steps = std::max<int64_t>(1, (duration.count() + dragStep.count() - 1) / dragStep.count());
    const double startTime = platform::systemUptime();
    for (int64_t i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(steps);
        moveTo({first.x + (end.x - first.x) * f, first.y + (end.y - first.y) * f});
        platform::flushEvents();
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
    moveTo({end.x + (end.x >= 1 ? -1 : 1), end.y});
    platform::flushEvents();
    if (!operations::pauseFor(third)) return finish(interruption());
    moveTo(end);
    platform::flushEvents();
    if (!operations::pauseFor(dragArrived - 2 * third)) return finish(interruption());
    mouseButton(button, false);
    buttonDown = false;
    return finish(Held::done);
}

protocol::Reply handlePointer(const protocol::Request&)
{
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    const platform::Point p = currentLocation();
    return protocol::ok(true, {{"x", wholeCoordinate(p.x)},
                              {"y", wholeCoordinate(p.y)},
                              {"buttons", std::vector<std::string>(heldButtons.begin(), heldButtons.end())}});
}

protocol::Reply handleMoveTo(const protocol::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    const auto x = protocol::readDouble(request, "x"), y = protocol::readDouble(request, "y");
    if (!x || !y) return protocol::failure("x and y are required");
    moveTo({*x, *y});
    platform::flushEvents();
    return protocol::ok();
}

// The keys of "modifiers": none when absent or empty, else a combination's keys, each name also
// in any case ("Shift", "CTRL"), or the reason the text is refused.
static std::variant<std::vector<ComboKey>, std::string> readModifiers(const protocol::Request& request)
{
    const auto text = protocol::readText(request, "modifiers");
    if (!text || text->empty()) return std::vector<ComboKey>{};
    std::vector<ComboKey> keys;
    size_t start = 0;
    while (true) {
        const size_t end = text->find('+', start);
        const std::string name = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto key = parseCombo(name);
        if (std::holds_alternative<std::string>(key)) {
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            key = parseCombo(lower);
        }
        if (std::holds_alternative<std::string>(key)) return "unknown key: " + name;
        for (ComboKey& k : std::get<std::vector<ComboKey>>(key)) keys.push_back(std::move(k));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return keys;
}

// The reply of an action that held keys or buttons.
static protocol::Reply heldReply(Held result)
{
    switch (result) {
    case Held::done: break;
    case Held::failed: return protocol::failure("keys could not be pressed");
    case Held::cancelled: return protocol::failure("cancelled");
    case Held::stopped: return protocol::failure("stopped");
    }
    return protocol::ok();
}

protocol::Reply handleClick(const protocol::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    const std::string button = protocol::readText(request, "button").value_or("left");
    const int64_t count = protocol::readInteger(request, "count").value_or(1);
    if (count < 1 || count > 3) return protocol::failure("count must be 1, 2 or 3");
    const auto x = protocol::readDouble(request, "x"), y = protocol::readDouble(request, "y");
    if (x.has_value() != y.has_value()) return protocol::failure("x and y go together");
    auto modifiers = readModifiers(request);
    if (auto* reason = std::get_if<std::string>(&modifiers)) return protocol::failure(std::move(*reason));
    if (x) {
        moveTo({*x, *y});
        platform::flushEvents();
    }
    std::vector<const ComboKey*> pressed;
    const bool held = pressKeys(std::get<std::vector<ComboKey>>(modifiers), pressed);
    if (held) {
        if (!pressed.empty()) platform::flushEvents();
        click(button, static_cast<int>(count));
    }
    if (!pressed.empty()) {
        releaseKeys(pressed);
        platform::flushEvents();
    }
    return heldReply(held ? Held::done : Held::failed);
}

protocol::Reply handleCombo(const protocol::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    const auto text = protocol::readText(request, "keys");
    if (!text) return protocol::failure("keys is required");
    auto keys = parseCombo(*text);
    if (auto* unknown = std::get_if<std::string>(&keys)) return protocol::failure("unknown key: " + *unknown);
    int64_t holdMs = 0;
    if (auto reason = jsonl::readWait(request, "hold", 0, holdMs)) return protocol::failure(std::move(*reason));
    return heldReply(pressCombo(std::get<std::vector<ComboKey>>(keys), std::chrono::milliseconds(holdMs)));
}

protocol::Reply handleDrag(const protocol::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    const auto x = protocol::readDouble(request, "x"), y = protocol::readDouble(request, "y");
    const auto toX = protocol::readDouble(request, "toX"), toY = protocol::readDouble(request, "toY");
    if (!x || !y || !toX || !toY) return protocol::failure("x, y, toX and toY are required");
    const std::string button = protocol::readText(request, "button").value_or("left");
    if (button != "left" && button != "right" && button != "middle")
        return protocol::failure("button must be left, right or middle");
    auto modifiers = readModifiers(request);
    if (auto* reason = std::get_if<std::string>(&modifiers)) return protocol::failure(std::move(*reason));
    int64_t durationMs = 0;
    if (auto reason = jsonl::readWait(request, "duration", 300, durationMs)) return protocol::failure(std::move(*reason));
    return heldReply(drag({*x, *y}, {*toX, *toY}, button, std::get<std::vector<ComboKey>>(modifiers),
                          std::chrono::milliseconds(durationMs)));
}

protocol::Reply handleWait(const protocol::Request& request)
{
    int64_t durationMs = -1;
    if (auto reason = jsonl::readWait(request, "duration", -1, durationMs)) return protocol::failure(std::move(*reason));
    if (durationMs < 0) return protocol::failure("duration is required");
    if (!operations::pauseFor(std::chrono::milliseconds(durationMs)))
        return protocol::failure(operations::cancelRequested() ? "cancelled" : "stopped");
    return protocol::ok();
}

}  // namespace input
