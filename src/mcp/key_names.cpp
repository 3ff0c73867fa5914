/*
 * Suggests a known key name for one that may be misspelled. closestKeyName compares the input with
 * each entry of a fixed table and runs editDistance twice per entry: once on text folded by lower,
 * then on the original spelling to settle ties. The best entry is returned only when it lies
 * within a small limit, so a far-off name yields an empty string.
 */
#include "mcp/key_names.h"

#include <algorithm>
#include <vector>

namespace mcp {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours count as one edit: for "tba" and "tab" the last cell takes
            // d[1][1] + 1 = 1, where it would otherwise be 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string closestKeyName(std::string_view name)
{
    // The key names a combination takes that a model is likely to misspell: the protocol's
    // names and aliases and the common X keysym names. Single letters and digits have no
    // useful neighbours.
    static constexpr std::string_view known[] = {
        "Return", "Escape", "Tab", "BackSpace", "Delete", "Insert", "Home", "End", "Page_Up", "Page_Down",
        "Left", "Right", "Up", "Down", "Print", "Menu", "Pause", "Scroll_Lock", "Num_Lock", "Caps_Lock",
        "KP_Enter", "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "ISO_Left_Tab",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
        "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
        "enter", "return", "tab", "space", "backspace", "delete", "esc", "insert", "home", "end", "pageup", "pagedown",
        "left", "right", "up", "down", "minus", "equal", "lbracket", "rbracket", "backslash", "semicolon", "quote",
        "backtick", "comma", "period", "slash", "shift", "ctrl", "control", "alt", "option", "meta", "super", "cmd",
        "command", "win", "capslock", "volumeup", "volumedown", "volumemute", "mediaplaypause", "medianext", "mediaprev",
    };
    const std::string folded = lower(name);
    if (folded.size() < 2) return {};
    std::string_view best;
    size_t bestDistance = 0, bestExact = 0;
    for (std::string_view candidate : known) {
        const size_t distance = editDistance(folded, lower(candidate));
        // The exact distance lets the caller's own case choose between entries that fold alike:
        // "retrun" is 1 from both "Return" and "return" once folded, but 2 and 1 as written, so
        // "return" wins.
        const size_t exact = editDistance(name, candidate);
        if (best.empty() || distance < bestDistance || (distance == bestDistance && exact < bestExact)) {
            best = candidate;
            bestDistance = distance;
            bestExact = exact;
        }
    }
    // Close enough to be the same word: one edit in short names, two in longer ones.
    const size_t allowed = folded.size() <= 4 ? 1 : 2;
    // A name already in the table gets no hint, while one wrong only in case does: "escape" has
    // folded distance 0 but exact distance 1, and yields "Escape".
    if (bestDistance == 0 && bestExact == 0) return {};
    return bestDistance <= allowed ? std::string(best) : std::string();
}

}  // namespace mcp
