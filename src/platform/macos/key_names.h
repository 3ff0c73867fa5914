// The agent's own key names and media key names as the macOS system numbers them: virtual key
// codes of the ANSI keyboard (the system's keyboard layout header), and the media key types that
// data1 of a system-defined event carries (the system's HID key map). Plain constexpr tables, so
// that published_values.mm checks every number against Apple's at compile time and the unit
// tests read them on any platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace macos {

struct KeyCode {
    std::string_view name;
    uint16_t code;
};

// In the order of their codes.
inline constexpr KeyCode keyCodes[] = {
    {"a", 0x00},         {"s", 0x01},         {"d", 0x02},         {"f", 0x03},         {"h", 0x04},
    {"g", 0x05},         {"z", 0x06},         {"x", 0x07},         {"c", 0x08},         {"v", 0x09},
    {"b", 0x0B},         {"q", 0x0C},         {"w", 0x0D},         {"e", 0x0E},         {"r", 0x0F},
    {"y", 0x10},         {"t", 0x11},         {"1", 0x12},         {"2", 0x13},         {"3", 0x14},
    {"4", 0x15},         {"6", 0x16},         {"5", 0x17},         {"equal", 0x18},     {"9", 0x19},
    {"7", 0x1A},         {"minus", 0x1B},     {"8", 0x1C},         {"0", 0x1D},         {"rbracket", 0x1E},
    {"o", 0x1F},         {"u", 0x20},         {"lbracket", 0x21},  {"i", 0x22},         {"p", 0x23},
    {"enter", 0x24},     {"l", 0x25},         {"j", 0x26},         {"quote", 0x27},     {"k", 0x28},
    {"semicolon", 0x29}, {"backslash", 0x2A}, {"comma", 0x2B},     {"slash", 0x2C},     {"n", 0x2D},
    {"m", 0x2E},         {"period", 0x2F},    {"tab", 0x30},       {"space", 0x31},     {"backtick", 0x32},
    {"backspace", 0x33}, {"esc", 0x35},       {"meta", 0x37},      {"shift", 0x38},     {"capslock", 0x39},
    {"alt", 0x3A},       {"ctrl", 0x3B},      {"f5", 0x60},        {"f6", 0x61},        {"f7", 0x62},
    {"f3", 0x63},        {"f8", 0x64},        {"f9", 0x65},        {"f11", 0x67},       {"f10", 0x6D},
    {"f12", 0x6F},       {"insert", 0x72},    {"home", 0x73},      {"pageup", 0x74},    {"delete", 0x75},
    {"f4", 0x76},        {"end", 0x77},       {"f2", 0x78},        {"pagedown", 0x79},  {"f1", 0x7A},
    {"left", 0x7B},      {"right", 0x7C},     {"down", 0x7D},      {"up", 0x7E},
};

struct MediaKeyType {
    std::string_view name;
    int64_t type;
};

inline constexpr MediaKeyType mediaKeyTypes[] = {
    {"volumeup", 0},        {"volumedown", 1}, {"volumemute", 7},
    {"mediaplaypause", 16}, {"medianext", 17}, {"mediaprev", 18},
};

// A media key's system-defined event: its subtype, and the key state that data1 and the event's
// flags carry.
inline constexpr int16_t mediaKeySubtype = 8;
inline constexpr int64_t mediaKeyDown = 0xa00;
inline constexpr int64_t mediaKeyUp = 0xb00;

// The virtual key code of one of the agent's key names; nothing for another name.
constexpr std::optional<uint16_t> virtualKey(std::string_view name)
{
    for (const KeyCode& row : keyCodes)
        if (row.name == name) return row.code;
    return std::nullopt;
}

// The media key type of a media key name; nothing for another name.
constexpr std::optional<int64_t> mediaKeyType(std::string_view name)
{
    for (const MediaKeyType& row : mediaKeyTypes)
        if (row.name == name) return row.type;
    return std::nullopt;
}

}  // namespace macos
