// Keys beyond the agent's own names, by the names X11 keysyms give them, so that a combination
// written for one desktop works on the other: virtual key codes of the ANSI keyboard as the
// system's keyboard layout header numbers them (checked against those numbers in
// published_values.mm). The right-hand modifiers hold the same flags as the left-hand ones. Plain
// C++, so the table is read at compile time and unit-tested on any platform.
#pragma once

#include <cstdint>
#include <string_view>

namespace macos {

// Modifier flag masks of Quartz events, as the keys below hold them.
inline constexpr uint64_t alphaShiftMask = 0x00010000;
inline constexpr uint64_t shiftMask = 0x00020000;
inline constexpr uint64_t controlMask = 0x00040000;
inline constexpr uint64_t alternateMask = 0x00080000;
inline constexpr uint64_t commandMask = 0x00100000;

struct PlatformKey {
    std::string_view name;
    uint16_t code;
    uint64_t modifierFlag;
};

inline constexpr PlatformKey platformKeys[] = {
    {"Return", 0x24, 0},       {"Tab", 0x30, 0},          {"BackSpace", 0x33, 0},     {"Escape", 0x35, 0},
    {"Delete", 0x75, 0},       {"Home", 0x73, 0},         {"End", 0x77, 0},           {"Prior", 0x74, 0},
    {"Page_Up", 0x74, 0},      {"Next", 0x79, 0},         {"Page_Down", 0x79, 0},     {"Left", 0x7B, 0},
    {"Right", 0x7C, 0},        {"Down", 0x7D, 0},         {"Up", 0x7E, 0},            {"Help", 0x72, 0},
    {"Insert", 0x72, 0},       {"F13", 0x69, 0},          {"F14", 0x6B, 0},           {"F15", 0x71, 0},
    {"F16", 0x6A, 0},          {"F17", 0x40, 0},          {"F18", 0x4F, 0},           {"F19", 0x50, 0},
    {"F20", 0x5A, 0},          {"KP_0", 0x52, 0},         {"KP_1", 0x53, 0},          {"KP_2", 0x54, 0},
    {"KP_3", 0x55, 0},         {"KP_4", 0x56, 0},         {"KP_5", 0x57, 0},          {"KP_6", 0x58, 0},
    {"KP_7", 0x59, 0},         {"KP_8", 0x5B, 0},         {"KP_9", 0x5C, 0},          {"KP_Decimal", 0x41, 0},
    {"KP_Multiply", 0x43, 0},  {"KP_Add", 0x45, 0},       {"KP_Subtract", 0x4E, 0},   {"KP_Divide", 0x4B, 0},
    {"KP_Enter", 0x4C, 0},     {"KP_Equal", 0x51, 0},     {"Clear", 0x47, 0},         {"Num_Lock", 0x47, 0},
    {"Shift_L", 0x38, shiftMask},                          {"Shift_R", 0x3C, shiftMask},
    {"Control_L", 0x3B, controlMask},                      {"Control_R", 0x3E, controlMask},
    {"Alt_L", 0x3A, alternateMask},                        {"Alt_R", 0x3D, alternateMask},
    {"Super_L", 0x37, commandMask},                        {"Super_R", 0x36, commandMask},
    {"Meta_L", 0x37, commandMask},                         {"Meta_R", 0x36, commandMask},
    {"Caps_Lock", 0x39, alphaShiftMask},
};

// The row of that exact name; null when there is none.
constexpr const PlatformKey* platformKey(std::string_view name)
{
    for (const PlatformKey& key : platformKeys)
        if (key.name == name) return &key;
    return nullptr;
}

}  // namespace macos
