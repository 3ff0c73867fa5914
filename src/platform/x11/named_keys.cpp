// Keys by name: the agent's key names and media keys as keysyms, any keysym name for key
// combinations, and the pause between paced events.
#include "platform/input.h"
#include "platform/x11/named_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

struct KeyRow {
    std::string_view name;
    uint32_t keysym;
};

// The agent's key names; a modifier is its left-hand key.
constexpr KeyRow keyRows[] = {
    {"a", XKB_KEY_a},
    {"b", XKB_KEY_b},
    {"c", XKB_KEY_c},
    {"d", XKB_KEY_d},
    {"e", XKB_KEY_e},
    {"f", XKB_KEY_f},
    {"g", XKB_KEY_g},
    {"h", XKB_KEY_h},
    {"i", XKB_KEY_i},
    {"j", XKB_KEY_j},
    {"k", XKB_KEY_k},
    {"l", XKB_KEY_l},
    {"m", XKB_KEY_m},
    {"n", XKB_KEY_n},
    {"o", XKB_KEY_o},
    {"p", XKB_KEY_p},
    {"q", XKB_KEY_q},
    {"r", XKB_KEY_r},
    {"s", XKB_KEY_s},
    {"t", XKB_KEY_t},
    {"u", XKB_KEY_u},
    {"v", XKB_KEY_v},
    {"w", XKB_KEY_w},
    {"x", XKB_KEY_x},
    {"y", XKB_KEY_y},
    {"z", XKB_KEY_z},
    {"0", XKB_KEY_0},
    {"1", XKB_KEY_1},
    {"2", XKB_KEY_2},
    {"3", XKB_KEY_3},
    {"4", XKB_KEY_4},
    {"5", XKB_KEY_5},
    {"6", XKB_KEY_6},
    {"7", XKB_KEY_7},
    {"8", XKB_KEY_8},
    {"9", XKB_KEY_9},
    {"equal", XKB_KEY_equal},
    {"minus", XKB_KEY_minus},
    {"rbracket", XKB_KEY_bracketright},
    {"lbracket", XKB_KEY_bracketleft},
    {"quote", XKB_KEY_apostrophe},
    {"semicolon", XKB_KEY_semicolon},
    {"backslash", XKB_KEY_backslash},
    {"comma", XKB_KEY_comma},
    {"slash", XKB_KEY_slash},
    {"period", XKB_KEY_period},
    {"backtick", XKB_KEY_grave},
    {"enter", XKB_KEY_Return},
    {"tab", XKB_KEY_Tab},
    {"space", XKB_KEY_space},
    {"backspace", XKB_KEY_BackSpace},
    {"esc", XKB_KEY_Escape},
    {"meta", XKB_KEY_Super_L},
    {"shift", XKB_KEY_Shift_L},
    {"capslock", XKB_KEY_Caps_Lock},
    {"alt", XKB_KEY_Alt_L},
    {"ctrl", XKB_KEY_Control_L},
    {"f1", XKB_KEY_F1},
    {"f2", XKB_KEY_F2},
    {"f3", XKB_KEY_F3},
    {"f4", XKB_KEY_F4},
    {"f5", XKB_KEY_F5},
    {"f6", XKB_KEY_F6},
    {"f7", XKB_KEY_F7},
    {"f8", XKB_KEY_F8},
    {"f9", XKB_KEY_F9},
    {"f10", XKB_KEY_F10},
    {"f11", XKB_KEY_F11},
    {"f12", XKB_KEY_F12},
    {"insert", XKB_KEY_Insert},
    {"home", XKB_KEY_Home},
    {"pageup", XKB_KEY_Prior},
    {"delete", XKB_KEY_Delete},
    {"end", XKB_KEY_End},
    {"pagedown", XKB_KEY_Next},
    {"left", XKB_KEY_Left},
    {"right", XKB_KEY_Right},
    {"down", XKB_KEY_Down},
    {"up", XKB_KEY_Up},
};

constexpr KeyRow mediaRows[] = {
    {"volumeup", XKB_KEY_XF86AudioRaiseVolume}, {"volumedown", XKB_KEY_XF86AudioLowerVolume},
    {"volumemute", XKB_KEY_XF86AudioMute},      {"mediaplaypause", XKB_KEY_XF86AudioPlay},
    {"medianext", XKB_KEY_XF86AudioNext},       {"mediaprev", XKB_KEY_XF86AudioPrev},
};

// The modifier each modifier keysym holds down, as the agent's own modifier keys hold theirs.
std::optional<platform::Modifier> modifierOf(xkb_keysym_t keysym)
{
    using platform::Modifier;
    switch (keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return Modifier::shift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return Modifier::control;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R: return Modifier::alt;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R: return Modifier::meta;
    case XKB_KEY_Caps_Lock: return Modifier::capsLock;
    default: return std::nullopt;
    }
}

}  // namespace

namespace x11 {

std::optional<uint32_t> keysymOfKeyName(std::string_view name)
{
    for (const KeyRow& row : keyRows)
        if (row.name == name) return row.keysym;
    return std::nullopt;
}

std::optional<uint32_t> keysymOfMediaKey(std::string_view name)
{
    for (const KeyRow& row : mediaRows)
        if (row.name == name) return row.keysym;
    return std::nullopt;
}

}  // namespace x11

namespace platform {

std::optional<PlatformKey> keyNamed(std::string_view name)
{
    if (name.empty()) return std::nullopt;
    // Exact spelling only: "return" is no keysym name, "Return" is.
    const xkb_keysym_t keysym = xkb_keysym_from_name(std::string(name).c_str(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
    return PlatformKey{keysym, modifierOf(keysym)};
}

void sleepFor(double seconds)
{
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
