#include "input/input.h"

#include <cmath>
#include <limits>

namespace input {

struct KeyRow {
    std::string_view name;
    uint16_t code;
};

// Virtual key codes of the ANSI keyboard, in the order of their codes.
static constexpr KeyRow keyCodes[] = {
    {"a", 0},          {"s", 1},         {"d", 2},          {"f", 3},         {"h", 4},
    {"g", 5},          {"z", 6},         {"x", 7},          {"c", 8},         {"v", 9},
    {"b", 11},         {"q", 12},        {"w", 13},         {"e", 14},        {"r", 15},
    {"y", 16},         {"t", 17},        {"1", 18},         {"2", 19},        {"3", 20},
    {"4", 21},         {"6", 22},        {"5", 23},         {"equal", 24},    {"9", 25},
    {"7", 26},         {"minus", 27},    {"8", 28},         {"0", 29},        {"rbracket", 30},
    {"o", 31},         {"u", 32},        {"lbracket", 33},  {"i", 34},        {"p", 35},
    {"enter", 36},     {"l", 37},        {"j", 38},         {"quote", 39},    {"k", 40},
    {"semicolon", 41}, {"backslash", 42}, {"comma", 43},    {"slash", 44},    {"n", 45},
    {"m", 46},         {"period", 47},   {"tab", 48},       {"space", 49},    {"backtick", 50},
    {"backspace", 51}, {"esc", 53},      {"meta", 55},      {"shift", 56},    {"capslock", 57},
    {"alt", 58},       {"ctrl", 59},     {"f5", 96},        {"f6", 97},       {"f7", 98},
    {"f3", 99},        {"f8", 100},      {"f9", 101},       {"f11", 103},     {"f10", 109},
    {"f12", 111},      {"insert", 114},  {"home", 115},     {"pageup", 116},  {"delete", 117},
    {"f4", 118},       {"end", 119},     {"f2", 120},       {"pagedown", 121}, {"f1", 122},
    {"left", 123},     {"right", 124},   {"down", 125},     {"up", 126},
};

struct ModifierRow {
    std::string_view name;
    uint64_t flag;
};

static constexpr ModifierRow modifierFlags[] = {
    {"shift", kCGEventFlagMaskShift},       {"ctrl", kCGEventFlagMaskControl},
    {"alt", kCGEventFlagMaskAlternate},     {"meta", kCGEventFlagMaskCommand},
    {"capslock", kCGEventFlagMaskAlphaShift},
};

struct MediaRow {
    std::string_view name;
    int64_t type;
};

static constexpr MediaRow mediaKeys[] = {
    {"volumeup", 0},        {"volumedown", 1}, {"volumemute", 7},
    {"mediaplaypause", 16}, {"medianext", 17}, {"mediaprev", 18},
};

static_assert(std::size(keyCodes) == 79);

platform::EventSourceRef eventSource;
uint64_t eventFlags = 0;
std::set<std::string> heldButtons;
std::vector<std::string> heldKeys;
std::map<std::string, ClickRecord> clickCounts;

void startInput()
{
    eventFlags = 0;
    heldButtons.clear();
    heldKeys.clear();
    eventSource = platform::createEventSource();
    clickCounts.clear();
}

std::optional<uint16_t> keyCode(std::string_view name)
{
    for (const KeyRow& row : keyCodes)
        if (row.name == name) return row.code;
    return std::nullopt;
}

std::optional<uint64_t> modifierFlag(std::string_view name)
{
    for (const ModifierRow& row : modifierFlags)
        if (row.name == name) return row.flag;
    return std::nullopt;
}

std::optional<int64_t> mediaKey(std::string_view name)
{
    for (const MediaRow& row : mediaKeys)
        if (row.name == name) return row.type;
    return std::nullopt;
}

void postEvent(platform::EventRef event, uint64_t flags)
{
    if (!event) return;
    platform::setFlags(*event, flags);
    platform::post(*event);
}

// Beyond the type's range a value is held at the nearest limit, so an absurd request still
// produces an event and the agent goes on serving.
int64_t saturatingInt64(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (value < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t saturatingInt32(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 0x1p31) return std::numeric_limits<int32_t>::max();
    if (value <= -0x1p31 - 1) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace input
