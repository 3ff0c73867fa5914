#include "input/actions.h"

#include "channel/reply.h"
#include "input/input.h"
#include "platform/screens.h"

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

bool pressCombo(const std::vector<ComboKey>& keys)
{
    std::vector<const ComboKey*> pressed;
    bool complete = true;
    for (const ComboKey& key : keys) {
        // A modifier held through "key" stays as it is, and so does one named twice.
        const auto flag = key.platformKey ? std::nullopt : modifierFlag(key.name);
        if (flag && (eventFlags & *flag)) continue;
        if (!pressKey(key, true)) {
            complete = false;
            break;
        }
        pressed.push_back(&key);
    }
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) pressKey(**it, false);
    platform::flushEvents();
    return complete;
}

channel::Reply handlePointer(const channel::Request&)
{
    if (auto reason = platform::displayUnavailable()) return channel::failure(std::move(*reason));
    const platform::Point p = currentLocation();
    return channel::ok(true, {{"x", wholeCoordinate(p.x)},
                              {"y", wholeCoordinate(p.y)},
                              {"buttons", std::vector<std::string>(heldButtons.begin(), heldButtons.end())}});
}

channel::Reply handleMoveTo(const channel::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return channel::failure(std::move(*reason));
    const auto x = channel::readDouble(request, "x"), y = channel::readDouble(request, "y");
    if (!x || !y) return channel::failure("x and y are required");
    moveTo({*x, *y});
    platform::flushEvents();
    return channel::ok();
}

channel::Reply handleClick(const channel::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return channel::failure(std::move(*reason));
    const std::string button = channel::readText(request, "button").value_or("left");
    const int64_t count = channel::readInteger(request, "count").value_or(1);
    if (count < 1 || count > 3) return channel::failure("count must be 1, 2 or 3");
    const auto x = channel::readDouble(request, "x"), y = channel::readDouble(request, "y");
    if (x.has_value() != y.has_value()) return channel::failure("x and y go together");
    if (x) {
        moveTo({*x, *y});
        platform::flushEvents();
    }
    click(button, static_cast<int>(count));
    return channel::ok();
}

channel::Reply handleCombo(const channel::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return channel::failure(std::move(*reason));
    const auto text = channel::readText(request, "keys");
    if (!text) return channel::failure("keys is required");
    auto keys = parseCombo(*text);
    if (auto* unknown = std::get_if<std::string>(&keys)) return channel::failure("unknown key: " + *unknown);
    if (!pressCombo(std::get<std::vector<ComboKey>>(keys))) return channel::failure("keys could not be pressed");
    return channel::ok();
}

}  // namespace input
