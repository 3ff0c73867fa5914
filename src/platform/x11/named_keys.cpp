// Keys by their keysym names, for key combinations, and the pause between paced events.
#include "platform/events.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <string>
#include <thread>

namespace platform {

// The flag bit each modifier keysym holds down, as the agent's own modifier keys hold theirs.
static uint64_t modifierFlagOf(xkb_keysym_t keysym)
{
    switch (keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return 0x20000;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return 0x40000;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R: return 0x80000;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R: return 0x100000;
    case XKB_KEY_Caps_Lock: return 0x10000;
    default: return 0;
    }
}

std::optional<NamedKey> keyNamed(std::string_view name)
{
    if (name.empty()) return std::nullopt;
    // Exact spelling only: "return" is no keysym name, "Return" is.
    const xkb_keysym_t keysym = xkb_keysym_from_name(std::string(name).c_str(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
    return NamedKey{keysym, modifierFlagOf(keysym)};
}

void sleepFor(double seconds)
{
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
