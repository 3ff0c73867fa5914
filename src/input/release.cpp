#include "input/input.h"

#include <vector>

namespace input {

// A key or button pressed through synthesised events stays down after its poster is gone (and a
// held key repeats), so a controller that crashed or forgot a release would leave the user's
// Shift, a letter or a mouse button stuck: at the end, everything still held is let go as a
// release request would.
void releaseHeld()
{
    const std::vector<std::string> buttons(state().heldButtons.begin(), state().heldButtons.end());
    for (const std::string& name : buttons) (void)mouseButton(name, false);
    const std::vector<std::string> keys(state().heldKeys.rbegin(), state().heldKeys.rend());
    for (const std::string& name : keys) (void)key(name, false);
    // A modifier outlives a press whose event could not be posted.
    for (const platform::Modifier modifier : platform::allModifiers)
        if (state().modifiers.has(modifier)) (void)key(modifierName(modifier), false);
    platform::flushInput();
    platform::forgetTypedText();
}

}  // namespace input
