#include "input/input.h"

#include <algorithm>

namespace input {

// Notes a press or release of a known key name, so that what is still down at the end can be let go.
static void trackHeld(std::string_view name, bool down)
{
    auto& held = state().heldKeys;
    const auto found = std::find(held.begin(), held.end(), name);
    if (found != held.end()) held.erase(found);
    if (down) held.emplace_back(name);
}

platform::Status key(std::string_view name, bool down)
{
    if (isMediaKey(name)) {
        trackHeld(name, down);
        // A media key that could not be posted is still done: nothing else can be tried.
        (void)platform::pressMediaKey(name, down);
        return {};
    }
    if (!isKeyName(name)) return platform::failure(platform::Fault::invalid, "unknown key: " + std::string(name));
    trackHeld(name, down);
    // The modifiers change before the event is posted, so a modifier's own press carries it and
    // its release does not, and the change stays even when no event can be posted.
    if (const auto modifier = modifierOf(name)) state().modifiers.set(*modifier, down);
    return platform::pressKey(name, down, state().modifiers);
}

}  // namespace input
