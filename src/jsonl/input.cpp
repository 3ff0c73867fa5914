#include "jsonl/input.h"

#include "input/actions.h"
#include "input/input.h"
#include "operations/cancel.h"
#include "protocol/reply.h"
#include "jsonl/settle.h"
#include "windows/inventory.h"

#include <cctype>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace jsonl {

using protocol::Reply;
using protocol::Request;

// Reply coordinates are whole points: the point's own pixel, also left of or above the origin.
static int64_t wholeCoordinate(double value)
{
    if (!(std::fabs(value) < 0x1p62)) return std::isnan(value) ? 0 : (value > 0 ? int64_t{1} << 62 : -(int64_t{1} << 62));
    return static_cast<int64_t>(std::floor(value));
}

// The keys of "modifiers": none when absent or empty, else a combination's keys, each name also
// in any case ("Shift", "CTRL"), or the reason the text is refused.
static std::variant<std::vector<input::ComboKey>, std::string> readModifiers(const Request& request)
{
    const auto text = protocol::readText(request, "modifiers");
    if (!text || text->empty()) return std::vector<input::ComboKey>{};
    std::vector<input::ComboKey> keys;
    size_t start = 0;
    while (true) {
        const size_t end = text->find('+', start);
        const std::string name = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto key = input::parseCombo(name);
        if (std::holds_alternative<std::string>(key)) {
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            key = input::parseCombo(lower);
        }
        if (std::holds_alternative<std::string>(key)) return "unknown key: " + name;
        for (input::ComboKey& k : std::get<std::vector<input::ComboKey>>(key)) keys.push_back(std::move(k));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return keys;
}

// The reply when the desktop did not take the pointer's events: why, when it can no longer be
// reached.
static Reply eventsLost()
{
    if (auto reachable = input::desktopReachable(); !reachable) return protocol::failure(reachable.error().detail);
    return protocol::failure("the pointer's events could not be posted");
}

// The reply of an action that held keys or buttons.
static Reply heldReply(input::Held result)
{
    switch (result) {
    case input::Held::done: break;
    case input::Held::failed: return protocol::failure("keys could not be pressed");
    case input::Held::cancelled: return protocol::failure("cancelled");
    case input::Held::stopped: return protocol::failure("stopped");
    case input::Held::lost: return eventsLost();
    }
    return protocol::ok();
}

Reply handleCursorTo(const Request& request)
{
    const auto id = protocol::readText(request, "id");
    if (!id) return protocol::ok(false);
    const auto window = windows::findWindow(*id);
    if (!window) return protocol::ok(false);
    const auto x = protocol::readDouble(request, "x");
    const auto y = protocol::readDouble(request, "y");
    if (!x || !y) return protocol::ok(false);
    const bool posted = bool(input::moveToFraction(window->bounds, *x, *y));
    platform::flushInput();
    return protocol::ok(posted);
}

Reply handleMouseMove(const Request& request)
{
    (void)input::moveMouse(protocol::readNumeric(request, "dx").value_or(0), protocol::readNumeric(request, "dy").value_or(0));
    platform::flushInput();
    return protocol::ok();
}

Reply handleMouseButton(const Request& request)
{
    (void)input::mouseButton(protocol::readText(request, "button").value_or("left"),
                             protocol::readBool(request, "down").value_or(false));
    platform::flushInput();
    return protocol::ok();
}

Reply handleWheel(const Request& request)
{
    (void)input::wheel(protocol::readInteger(request, "v").value_or(0), protocol::readInteger(request, "h").value_or(0));
    platform::flushInput();
    return protocol::ok();
}

Reply handleKey(const Request& request)
{
    const bool done = bool(input::key(protocol::readText(request, "name").value_or(""),
                                      protocol::readBool(request, "down").value_or(false)));
    platform::flushInput();
    return protocol::ok(done);
}

Reply handleText(const Request& request)
{
    const auto typed = input::typeText(protocol::readText(request, "text").value_or(""));
    if (!typed) return protocol::failure(typed.error().detail);
    return protocol::ok();
}

Reply handlePointer(const Request&)
{
    const auto pointer = input::pointerState();
    if (!pointer) return protocol::failure(pointer.error().detail);
    return protocol::ok(true, {{"x", wholeCoordinate(pointer->position.x)},
                               {"y", wholeCoordinate(pointer->position.y)},
                               {"buttons", pointer->buttons}});
}

Reply handleMoveTo(const Request& request)
{
    if (auto reachable = input::desktopReachable(); !reachable) return protocol::failure(reachable.error().detail);
    const auto x = protocol::readDouble(request, "x"), y = protocol::readDouble(request, "y");
    if (!x || !y) return protocol::failure("x and y are required");
    if (!input::moveTo({*x, *y})) return eventsLost();
    platform::flushInput();
    return protocol::ok();
}

Reply handleClick(const Request& request)
{
    if (auto reachable = input::desktopReachable(); !reachable) return protocol::failure(reachable.error().detail);
    const std::string button = protocol::readText(request, "button").value_or("left");
    const int64_t count = protocol::readInteger(request, "count").value_or(1);
    if (count < 1 || count > 3) return protocol::failure("count must be 1, 2 or 3");
    const auto x = protocol::readDouble(request, "x"), y = protocol::readDouble(request, "y");
    if (x.has_value() != y.has_value()) return protocol::failure("x and y go together");
    auto modifiers = readModifiers(request);
    if (auto* reason = std::get_if<std::string>(&modifiers)) return protocol::failure(std::move(*reason));
    std::optional<platform::Point> at;
    if (x) at = platform::Point{*x, *y};
    return heldReply(input::clickWith(at, button, static_cast<int>(count), std::get<std::vector<input::ComboKey>>(modifiers)));
}

Reply handleCombo(const Request& request)
{
    if (auto reachable = input::desktopReachable(); !reachable) return protocol::failure(reachable.error().detail);
    const auto text = protocol::readText(request, "keys");
    if (!text) return protocol::failure("keys is required");
    auto keys = input::parseCombo(*text);
    if (auto* unknown = std::get_if<std::string>(&keys)) return protocol::failure("unknown key: " + *unknown);
    int64_t holdMs = 0;
    if (auto reason = jsonl::readWait(request, "hold", 0, holdMs)) return protocol::failure(std::move(*reason));
    return heldReply(input::pressCombo(std::get<std::vector<input::ComboKey>>(keys), std::chrono::milliseconds(holdMs)));
}

Reply handleDrag(const Request& request)
{
    if (auto reachable = input::desktopReachable(); !reachable) return protocol::failure(reachable.error().detail);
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
    return heldReply(input::drag({*x, *y}, {*toX, *toY}, button, std::get<std::vector<input::ComboKey>>(modifiers),
                                 std::chrono::milliseconds(durationMs)));
}

Reply handleWait(const Request& request)
{
    int64_t durationMs = -1;
    if (auto reason = jsonl::readWait(request, "duration", -1, durationMs)) return protocol::failure(std::move(*reason));
    if (durationMs < 0) return protocol::failure("duration is required");
    if (!operations::pauseFor(std::chrono::milliseconds(durationMs)))
        return protocol::failure(operations::cancelRequested() ? "cancelled" : "stopped");
    return protocol::ok();
}

}  // namespace jsonl
