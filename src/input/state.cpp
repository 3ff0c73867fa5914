#include "input/input.h"

#include <iterator>

namespace input {

// The keys the agent knows by name; each back end knows how to press them.
static constexpr std::string_view keyNames[] = {
    "a",        "s",         "d",        "f",         "h",        "g",        "z",      "x",        "c",
    "v",        "b",         "q",        "w",         "e",        "r",        "y",      "t",        "1",
    "2",        "3",         "4",        "6",         "5",        "equal",    "9",      "7",        "minus",
    "8",        "0",         "rbracket", "o",         "u",        "lbracket", "i",      "p",        "enter",
    "l",        "j",         "quote",    "k",         "semicolon", "backslash", "comma", "slash",    "n",
    "m",        "period",    "tab",      "space",     "backtick", "backspace", "esc",   "meta",     "shift",
    "capslock", "alt",       "ctrl",     "f5",        "f6",       "f7",       "f3",     "f8",       "f9",
    "f11",      "f10",       "f12",      "insert",    "home",     "pageup",   "delete", "f4",       "end",
    "f2",       "pagedown",  "f1",       "left",      "right",    "down",     "up",
};
static_assert(std::size(keyNames) == 79);

struct ModifierRow {
    std::string_view name;
    platform::Modifier modifier;
};

static constexpr ModifierRow modifierRows[] = {
    {"shift", platform::Modifier::shift}, {"ctrl", platform::Modifier::control},
    {"alt", platform::Modifier::alt},     {"meta", platform::Modifier::meta},
    {"capslock", platform::Modifier::capsLock},
};

static constexpr std::string_view mediaKeys[] = {
    "volumeup", "volumedown", "volumemute", "mediaplaypause", "medianext", "mediaprev",
};

State& state()
{
    static State held;
    return held;
}

void startInput()
{
    state() = State{};
    platform::openInput();
}

bool isKeyName(std::string_view name)
{
    for (std::string_view known : keyNames)
        if (known == name) return true;
    return false;
}

bool isMediaKey(std::string_view name)
{
    for (std::string_view known : mediaKeys)
        if (known == name) return true;
    return false;
}

std::optional<platform::Modifier> modifierOf(std::string_view name)
{
    for (const ModifierRow& row : modifierRows)
        if (row.name == name) return row.modifier;
    return std::nullopt;
}

std::string_view modifierName(platform::Modifier modifier)
{
    for (const ModifierRow& row : modifierRows)
        if (row.modifier == modifier) return row.name;
    return {};
}

}  // namespace input
