#include "input/input.h"

#include <vector>

namespace input {

// A key or button pressed through the event system stays down after its poster is gone (and a
// held key repeats), so a controller that crashed or forgot a release would leave the user's
// Shift, a letter or a mouse button stuck: at the end, everything still held is let go as a
// release request would.
void releaseHeld()
{
    const std::vector<std::string> buttons(heldButtons.begin(), heldButtons.end());
    for (const std::string& name : buttons) mouseButton(name, false);
    const std::vector<std::string> keys(heldKeys.rbegin(), heldKeys.rend());
    for (const std::string& name : keys) key(name, false);
    // A modifier's flag outlives a press whose event could not be made.
    for (const char* name : {"shift", "ctrl", "alt", "meta", "capslock"}) {
        const auto flag = modifierFlag(name);
        if (flag && (eventFlags & *flag)) key(name, false);
    }
    platform::flushEvents();
    platform::forgetTypedText();
}

}  // namespace input
