// The keyboard tools: type, key and hold_key.
#include "mcp/tool_set.h"

#include "input/actions.h"
#include "input/input.h"
#include "mcp/key_names.h"
#include "mcp/tool_support.h"
#include "operations/cancel.h"

#include <algorithm>
#include <chrono>
#include <variant>

namespace mcp {

// One step of a "keys" argument: a combination to press, or a lone character to type.
struct KeyStep {
    std::string combo;
    std::string character;
};

// A key name as a combination takes it: the agent's names and aliases in any case ("Ctrl",
// "ENTER"), keysym names as spelled.
static std::string comboName(std::string_view name)
{
    static constexpr std::string_view aliases[] = {"control", "option", "super", "cmd", "command", "win", "return", "esc"};
    const std::string folded = lower(name);
    // "ctrl+C" is ctrl and the c key.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return folded;
    if (folded.size() > 1 && (input::isKeyName(folded) || input::isMediaKey(folded) ||
                              std::find(std::begin(aliases), std::end(aliases), folded) != std::end(aliases)))
        return folded;
    return std::string(name);
}

// The steps of a "keys" argument: combinations separated by spaces; nothing, with the problem
// in args, when one has an empty key name or names a key no combination has.
static std::optional<std::vector<KeyStep>> keySteps(Arguments& args, const std::string& keys, bool single)
{
    std::vector<KeyStep> steps;
    size_t start = 0;
    while ((start = keys.find_first_not_of(" \t\n", start)) != std::string::npos) {
        const size_t end = std::min(keys.find_first_of(" \t\n", start), keys.size());
        const std::string element = keys.substr(start, end - start);
        start = end;
        // A lone character that is not a key of its own (ä, €, A, ?) is typed.
        const bool plainKey = element.size() == 1 && ((element[0] >= 'a' && element[0] <= 'z') || (element[0] >= '0' && element[0] <= '9'));
        if (codePoints(element) == 1 && !plainKey) {
            steps.push_back({"", element});
            continue;
        }
        std::string combo;
        size_t partStart = 0;
        while (true) {
            const size_t partEnd = element.find('+', partStart);
            const std::string_view part = std::string_view(element).substr(partStart, partEnd == std::string::npos ? std::string::npos : partEnd - partStart);
            if (part.empty()) {
                args.set("keys has an empty key name in \"" + element + "\" (a + with no key " + (partStart == 0 ? "before" : "after") + " it)");
                return std::nullopt;
            }
            combo += (combo.empty() ? "" : "+") + comboName(part);
            if (partEnd == std::string::npos) break;
            partStart = partEnd + 1;
        }
        steps.push_back({combo, ""});
    }
    if (steps.empty()) {
        args.set("keys names no key");
        return std::nullopt;
    }
    if (single && steps.size() > 1) {
        args.set("keys must be one combination, such as \"shift\" or \"ctrl+a\", not \"" + keys + "\"");
        return std::nullopt;
    }
    return steps;
}

// The first combination of the steps that names an unknown key, as a tool failure with a hint.
static std::optional<Outcome> unknownKey(const std::vector<KeyStep>& steps)
{
    for (const auto& step : steps) {
        if (step.combo.empty()) continue;
        const auto parsed = input::parseCombo(step.combo);
        if (const auto* name = std::get_if<std::string>(&parsed)) {
            std::string reason = "unknown key: " + *name;
            const std::string hint = closestKeyName(*name);
            if (!hint.empty()) reason += " (did you mean " + hint + "?)";
            return failure(reason);
        }
    }
    return std::nullopt;
}

// Presses a combination that unknownKey accepted, held for `hold`, and releases it.
static std::optional<Outcome> pressCombo(const std::string& combo, std::chrono::milliseconds hold, const std::string& whatFailed)
{
    if (auto reachable = input::desktopReachable(); !reachable) return failure(reasonFor(reachable.error(), whatFailed));
    const auto keys = input::parseCombo(combo);
    if (const auto* name = std::get_if<std::string>(&keys)) return failure("unknown key: " + *name);
    return heldFailure(input::pressCombo(std::get<std::vector<input::ComboKey>>(keys), hold));
}

Outcome typeText(Arguments& args)
{
    const auto text = args.text("text", true);
    if (args.failed()) return {};
    if (auto problem = desktopProblem()) return failure(*problem);
    const platform::Status typed = input::typeText(*text);
    if (!typed) return failure(reasonFor(typed.error(), "the text could not be typed"));
    // The text itself is not repeated: it may be a password.
    return success("typed " + counted(codePoints(*text), "character", "characters"));
}

Outcome key(Arguments& args)
{
    const auto keys = args.text("keys", true);
    const auto repeat = args.integer("repeat", 1, 100);
    if (args.failed()) return {};
    const auto steps = keySteps(args, *keys, false);
    if (!steps) return {};
    if (auto failed = unknownKey(*steps)) return *failed;
    for (int64_t round = 0; round < repeat.value_or(1); ++round) {
        for (const auto& step : *steps) {
            // A cancelled sequence stops between presses.
            if (operations::cancelRequested()) return failure("cancelled");
            if (step.combo.empty()) {
                const platform::Status typed = input::typeText(step.character);
                if (!typed) return failure(reasonFor(typed.error(), "the keys could not be pressed"));
            } else if (auto failed = pressCombo(step.combo, std::chrono::milliseconds(0), "the keys could not be pressed")) {
                return *failed;
            }
        }
    }
    std::string pressed;
    for (const auto& step : *steps) pressed += (pressed.empty() ? "" : " ") + (step.combo.empty() ? step.character : step.combo);
    return success("pressed " + pressed + (repeat.value_or(1) > 1 ? ", " + counted(*repeat, "time", "times") : ""));
}

Outcome holdKey(Arguments& args)
{
    const auto keys = args.text("keys", true);
    const auto duration = args.integer("duration", 0, 60000, true);
    if (args.failed()) return {};
    auto steps = keySteps(args, *keys, true);
    if (!steps) return {};
    // A lone character is held as the key that has it.
    KeyStep& step = steps->front();
    if (step.combo.empty()) step.combo = comboName(step.character);
    if (auto failed = unknownKey(*steps)) return *failed;
    if (auto failed = pressCombo(step.combo, std::chrono::milliseconds(*duration), "the keys could not be held")) return *failed;
    return success("held " + step.combo + " for " + std::to_string(*duration) + " ms");
}

}  // namespace mcp
