// The keyboard of the agent's X connection: keycodes from the live keymap, key presses through
// XTEST, and typing characters that the keymap may lack.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace x11 {

// The keycode whose first level produces the keysym in the keyboard's active group, from the
// live keymap (read again after the server reported a change of keyboard, map or group); a
// spare keycode is bound to it when no key does. Nothing without a connection or a free keycode.
std::optional<xcb_keycode_t> keycodeFor(uint32_t keysym);

// Presses or releases a key through XTEST; the key is not looked up or remembered.
void fakeKey(xcb_keycode_t keycode, bool down);

// Locks or unlocks the Lock modifier without a key event.
void setLockLocked(bool locked);

// Types every character exactly, each as one press and release: tab as the Tab key, line feed and
// carriage return as the Return key, characters of the keymap on their key (with Shift for the
// upper level), the others on spare keycodes bound a batch at a time. Other control characters
// are always bound as characters, never typed as the keys that produce them (BackSpace, Escape,
// Delete). Expects no modifier held; leaves no key down. Returns once the focused application
// has read the keys (or, when it cannot say so, after a while) with the spare keycodes cleared
// again; nothing when every character went out under the keymap it was typed for, else why not:
// the keyboard's layout or group changed meanwhile, the application did not read its keys, no
// spare keycode was left. Typing stops at such a failure.
std::optional<std::string> typeCharacters(std::u32string_view characters);

// Clears every spare keycode this agent bound, once the focused application has read the keys
// typed with them (or after a while): at the end, so that no client can read afterwards which
// characters were typed, or which named keys were pressed, through them.
void clearSpareKeys();

}  // namespace x11
