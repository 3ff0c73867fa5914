// The pointer tools: mouse_move, click, mouse_down, mouse_up, drag, scroll and cursor_position.
#include "mcp/tool_set.h"

#include "input/actions.h"
#include "input/input.h"
#include "mcp/key_names.h"
#include "mcp/tool_support.h"
#include "platform/input.h"
#include "protocol/reply.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <variant>

namespace mcp {

using protocol::ReplyMap;

// Moves the pointer to a desktop point, within the screens.
static std::optional<Outcome> moveTo(platform::Point point)
{
    if (auto reachable = input::desktopReachable(); !reachable)
        return failure(reasonFor(reachable.error(), "the pointer could not be moved"));
    const platform::Status moved = input::moveTo(point);
    // The flush comes before the status check, so it happens on the failure path as well.
    platform::flushInput();
    if (!moved) return failure(reasonFor(moved.error(), "the pointer could not be moved"));
    return std::nullopt;
}

// Presses or releases a button wherever the pointer is, so mouseButton calls moveTo first when it
// was given a point. Nothing returned means success, as in moveTo.
static std::optional<Outcome> button(const std::string& name, bool down)
{
    const platform::Status pressed = input::mouseButton(name, down);
    platform::flushInput();
    if (!pressed)
        return failure(reasonFor(pressed.error(), down ? "the mouse button could not be pressed" : "the mouse button could not be released"));
    return std::nullopt;
}

// The modifier keys of a "modifiers" argument ("shift", "Ctrl+Shift"), as the agent's key names:
// any case, with the usual aliases; "" holds none.
static std::optional<std::vector<std::string>> modifiersArgument(Arguments& args)
{
    const auto text = args.text("modifiers", false);
    // An absent argument gives an empty list. The nullopt result is kept for a malformed one,
    // whose problem is already in args, so callers may dereference once args.failed() is false.
    if (!text) return std::vector<std::string>{};
    std::vector<std::string> names;
    if (text->empty()) return names;
    size_t start = 0;
    // Takes one name per pass, up to the next plus sign. "Ctrl+Shift" gives "ctrl" and then
    // "shift"; "shift+" leaves an empty last part, which is refused below.
    while (true) {
        const size_t end = text->find('+', start);
        const std::string name = lower(std::string_view(*text).substr(start, end == std::string::npos ? std::string::npos : end - start));
        static constexpr std::pair<std::string_view, std::string_view> known[] = {
            {"shift", "shift"}, {"ctrl", "ctrl"},  {"control", "ctrl"}, {"alt", "alt"},     {"option", "alt"},
            {"super", "meta"},  {"meta", "meta"},  {"cmd", "meta"},     {"command", "meta"}, {"win", "meta"},
        };
        const auto found = std::find_if(std::begin(known), std::end(known), [&](const auto& k) { return k.first == name; });
        if (name.empty()) {
            args.set("modifiers has an empty key name in \"" + *text + "\"");
            return std::nullopt;
        }
        if (found == std::end(known)) {
            args.set("modifiers: " + name + " is no modifier (they are shift, ctrl, alt, super)");
            return std::nullopt;
        }
        // Duplicates are looked for after aliases are translated, so "ctrl+control" or "cmd+win"
        // holds a single key and is reported once.
        if (std::find(names.begin(), names.end(), found->second) == names.end()) names.emplace_back(found->second);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

// The modifier names as the keys of a combination, to be held around an action.
static std::vector<input::ComboKey> comboKeys(const std::vector<std::string>& names)
{
    std::vector<input::ComboKey> keys;
    for (const auto& name : names) keys.push_back({name, std::nullopt});
    return keys;
}

// Holds modifier keys down for the length of an action and releases them again; one already
// held stays as it was.
class HeldModifiers {
public:
    // Presses the names in order. A failure is stored in failed_ instead of thrown, so
    // construction completes and the destructor still releases the keys pressed before it. The
    // caller must check failed() before acting.
    explicit HeldModifiers(const std::vector<std::string>& names)
    {
        for (const auto& name : names) {
            const auto modifier = input::modifierOf(name);
            // A key that is already down is left out of pressed_, which is what keeps release()
            // from letting it go.
            if (modifier && input::state().modifiers.has(*modifier)) continue;
            const platform::Status pressed = input::key(name, true);
            platform::flushInput();
            if (!pressed) {
                failed_ = failure(reasonFor(pressed.error(), name + " could not be pressed"));
                return;
            }
            pressed_.push_back(name);
        }
    }
    // Covers the early returns in scroll, such as a failed move, where release() is not called
    // explicitly.
    ~HeldModifiers() { release(); }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

    const std::optional<Outcome>& failed() const { return failed_; }

    void release()
    {
        // The last key pressed is released first: ctrl then shift lets go of shift, then ctrl. A
        // failed release is ignored so that the remaining keys still get theirs.
        for (auto it = pressed_.rbegin(); it != pressed_.rend(); ++it) {
            (void)input::key(*it, false);
            platform::flushInput();
        }
        // The empty list makes a second call do nothing, so the destructor has no effect after
        // scroll has released the keys itself.
        pressed_.clear();
    }

private:
    std::vector<std::string> pressed_;
    std::optional<Outcome> failed_;
};

// Ends a success message: ctrl and shift give " with ctrl+shift held", and no names give an empty
// string.
static std::string withModifiers(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) text += (text.empty() ? " with " : "+") + name;
    return text.empty() ? text : text + " held";
}

// A desktop coordinate as a whole point: the point's own pixel, also left of or above the origin.
static int64_t wholeCoordinate(double value)
{
    // Converting a double outside the int64_t range is undefined behaviour, so huge values are
    // clamped to 2^62 either way. The negated test also catches NaN, which fails the comparison,
    // and makes it 0.
    if (!(std::fabs(value) < 0x1p62)) return std::isnan(value) ? 0 : (value > 0 ? int64_t{1} << 62 : -(int64_t{1} << 62));
    // Floor differs from a plain cast below zero: -0.5 belongs to point -1, where the cast would
    // give 0.
    return static_cast<int64_t>(std::floor(value));
}

Outcome mouseMove(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    // Without an image there is nothing to map pixels with, and outcome is returned as imageFrame
    // left it.
    if (!image) return outcome;
    const auto point = pixelArgument(args, *image, "x", "y");
    if (args.failed()) return {};
    if (auto failed = moveTo(*point)) return *failed;
    return success("moved the pointer to desktop point " + pointText(*point));
}

Outcome click(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto point = pixelArgument(args, *image, "x", "y");
    const auto buttonName = args.choice("button", {"left", "right", "middle"}, false);
    const auto count = args.integer("count", 1, 3);
    const auto modifiers = modifiersArgument(args);
    // The arguments are all read first and checked together here. Past this line the required
    // point and the modifiers hold values and can be dereferenced.
    if (args.failed()) return {};
    if (auto reachable = input::desktopReachable(); !reachable)
        return failure(reasonFor(reachable.error(), "the click could not be made"));
    // clickWith takes the modifiers along with the click, so no HeldModifiers is needed here,
    // unlike in scroll.
    if (auto failed = heldFailure(input::clickWith(*point, buttonName.value_or("left"), static_cast<int>(count.value_or(1)),
                                                   comboKeys(*modifiers))))
        return *failed;
    static constexpr std::array<const char*, 3> kinds{"clicked", "double-clicked", "triple-clicked"};
    // count is limited to 1 to 3, so count - 1 stays inside the array: 2 picks "double-clicked".
    return success(std::string(kinds[static_cast<size_t>(count.value_or(1) - 1)]) + " " + buttonName.value_or("left") +
                   " at desktop point " + pointText(*point) + withModifiers(*modifiers));
}

static Outcome mouseButton(Arguments& args, bool down)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto buttonName = args.choice("button", {"left", "right", "middle"}, false).value_or("left");
    const auto point = pixelArgument(args, *image, "x", "y", false);
    if (args.failed()) return {};
    // The move has to come first, because button acts at the pointer's current position.
    if (point) {
        if (auto failed = moveTo(*point)) return *failed;
    }
    if (auto failed = button(buttonName, down)) return *failed;
    const std::string where = point ? " at desktop point " + pointText(*point) : " where the pointer is";
    return success((down ? "pressed " : "released ") + buttonName + where +
                   (down ? "; it stays held until mouse_up" : ""));
}

Outcome mouseDown(Arguments& args)
{
    return mouseButton(args, true);
}

Outcome mouseUp(Arguments& args)
{
    return mouseButton(args, false);
}

Outcome drag(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto from = pixelArgument(args, *image, "x", "y");
    const auto to = pixelArgument(args, *image, "to_x", "to_y");
    const auto buttonName = args.choice("button", {"left", "right", "middle"}, false).value_or("left");
    const auto modifiers = modifiersArgument(args);
    const auto duration = args.integer("duration", 0, 60000);
    if (args.failed()) return {};
    if (auto reachable = input::desktopReachable(); !reachable)
        return failure(reasonFor(reachable.error(), "the drag could not be made"));
    // A drag takes 300 ms when no pace is asked for.
    if (auto failed = heldFailure(input::drag(*from, *to, buttonName, comboKeys(*modifiers), std::chrono::milliseconds(duration.value_or(300)))))
        return *failed;
    return success("dragged " + buttonName + " from desktop point " + pointText(*from) + " to " + pointText(*to) + withModifiers(*modifiers));
}

Outcome scroll(Arguments& args)
{
    Outcome outcome;
    const auto image = imageFrame(outcome);
    if (!image) return outcome;
    const auto point = pixelArgument(args, *image, "x", "y");
    const auto direction = args.choice("direction", {"up", "down", "left", "right"}, true);
    const auto amount = args.integer("amount", 1, 100);
    const auto modifiers = modifiersArgument(args);
    if (args.failed()) return {};
    // Pressed only after the arguments have passed, and before the move, so the modifiers are down
    // while the wheel turns.
    HeldModifiers held(*modifiers);
    if (held.failed()) return *held.failed();
    if (auto failed = moveTo(*point)) return *failed;
    // 120 is one notch; up and left are positive.
    const int64_t notches = amount.value_or(3) * 120;
    const bool vertical = *direction == "up" || *direction == "down";
    const int64_t sign = *direction == "up" || *direction == "left" ? 1 : -1;
    // The first parameter of wheel is the vertical turn, the second the horizontal one.
    const platform::Status turned = vertical ? input::wheel(sign * notches, 0) : input::wheel(0, sign * notches);
    platform::flushInput();
    // The keys are let go before the result is checked, so they are up on both the failure and the
    // success path.
    held.release();
    if (!turned) return failure(reasonFor(turned.error(), "the wheel could not be turned"));
    return success("scrolled " + *direction + " " + counted(amount.value_or(3), "notch", "notches") + " at desktop point " +
                   pointText(*point) + withModifiers(*modifiers));
}

Outcome cursorPosition(Arguments&)
{
    const auto image = currentImageFrame();
    if (!image) return failure(desktopProblem().value_or("no screen to map coordinates to"));
    const auto pointer = input::pointerState();
    if (!pointer) return failure(reasonFor(pointer.error(), "the pointer could not be read"));
    // Whole desktop points, as the pointer is reported to controllers.
    const platform::Point point{static_cast<double>(wholeCoordinate(pointer->position.x)),
                                static_cast<double>(wholeCoordinate(pointer->position.y))};
    // Mapped from the floored point and not from the raw position, so the pixel and the point in
    // the reply describe the same spot.
    const platform::Point pixel = pointToPixel(*image, point);
    const auto whole = [](double v) { return static_cast<int64_t>(v); };
    ReplyMap position{{"x", whole(pixel.x)}, {"y", whole(pixel.y)},
                      {"point", ReplyMap{{"x", whole(point.x)}, {"y", whole(point.y)}}}};
    // A pointer outside the screenshot's area is still reported, with pixel values below 0 or past
    // the edge, and this flag tells the caller so.
    const bool inside = pixel.x >= 0 && pixel.y >= 0 && pixel.x < static_cast<double>(image->width) && pixel.y < static_cast<double>(image->height);
    position.emplace_back("inScreenshot", inside);
    return structuredOutcome(std::move(position));
}

}  // namespace mcp
