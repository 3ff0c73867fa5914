#include "input/input.h"

namespace input {

// Every name other than "right" and "middle" acts as the left button.
static platform::Button buttonNamed(const std::string& name)
{
    if (name == "right") return platform::Button::right;
    if (name == "middle") return platform::Button::middle;
    return platform::Button::left;
}

// The count of a press: one more than the name's previous press when that was less than the
// double-click interval ago, else 1. A release carries the count of the latest press of the
// same name, 1 when there was none.
static int64_t clickCount(const std::string& name, bool down, double now)
{
    const auto& clicks = state().clicks;
    const auto previous = clicks.find(name);
    if (previous == clicks.end()) return 1;
    if (!down) return previous->second.count;
    return platform::doubleClickInterval() > now - previous->second.time ? previous->second.count + 1 : 1;
}

platform::Status mouseButton(const std::string& name, bool down)
{
    State& s = state();
    if (down)
        s.heldButtons.insert(name);
    else
        s.heldButtons.erase(name);
    const double now = platform::systemUptime();
    const int64_t count = clickCount(name, down, now);
    platform::Status posted = platform::pressButton(buttonNamed(name), down, count, s.modifiers);
    // A press that could not be posted does not count.
    if (posted && down) s.clicks[name] = {now, count};
    return posted;
}

platform::Status wheel(int64_t vertical, int64_t horizontal)
{
    return platform::turnWheel(vertical, horizontal, state().modifiers);
}

}  // namespace input
