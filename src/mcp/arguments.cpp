/*
 * Turns the fields of a tool's JSON object into typed values and words the message for one that
 * does not fit. The readers go through find, directly or by way of another reader, and return an
 * empty optional both for an absent field and for a bad one; failed() tells the two apart. Since
 * set keeps the first problem, a tool can read its arguments in a row and test failed() once, but
 * it must do so before it dereferences a required value.
 */
#include "mcp/arguments.h"

#include "mcp/key_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mcp {

bool within(double value, double lowest, double highest, bool openTop)
{
    // With limits 0 and 100, the value 100 passes a closed top and fails an open one, while 99.5
    // passes both.
    return value >= lowest && (openTop ? value < highest : value <= highest);
}

// Stops at the first unknown name, so later ones go unreported.
void Arguments::checkNames(const std::vector<std::string>& known)
{
    for (auto field : object_) {
        const std::string_view key = field.key;
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        std::string problem = "unknown argument " + std::string(key);
        std::string_view best;
        // Starting at 3 lets only names at distance 2 or less become the hint: "txt" suggests
        // "text". On a tie the earlier known name stays, because the comparison is strict.
        size_t bestDistance = 3;
        for (const auto& name : known) {
            const size_t distance = editDistance(lower(key), name);
            if (distance < bestDistance) best = name, bestDistance = distance;
        }
        if (!best.empty()) problem += " (did you mean " + std::string(best) + "?)";
        else if (known.empty()) problem += " (it takes no arguments)";
        else {
            std::string list;
            for (const auto& name : known) list += (list.empty() ? "" : ", ") + name;
            problem += " (it takes " + list + ")";
        }
        set(problem);
        return;
    }
}

bool Arguments::has(const char* key) const
{
    simdjson::dom::element value;
    // simdjson's get returns an error code, zero on success, so a field holding null counts as
    // present.
    return !object_[key].get(value);
}

std::optional<double> Arguments::number(const char* key, bool required)
{
    auto value = find(key, required);
    if (!value) return std::nullopt;
    double number = 0;
    // Every use bounds the number (within), which NaN and the infinities never pass.
    if (!value->is_number() || value->get_double().get(number)) return fail(key, "a number");
    return number;
}

std::optional<int64_t> Arguments::integer(const char* key, int64_t lowest, int64_t highest, bool required)
{
    auto value = find(key, required);
    if (!value) return std::nullopt;
    double number = 0;
    // Reading through a double is what lets 2.0 pass as whole, while 2.5 differs from its
    // truncation and fails. The type test comes first, so number is never judged when the value is
    // not one.
    if (!value->is_number() || value->get_double().get(number) || number != std::trunc(number) ||
        !within(number, static_cast<double>(lowest), static_cast<double>(highest), false)) {
        set(std::string(key) + " must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
            (value->is_number() ? ", not " + simdjson::minify(*value) : ""));
        return std::nullopt;
    }
    // The value is whole and within the limits by now, so the cast drops no fraction.
    return static_cast<int64_t>(number);
}

std::optional<double> Arguments::pixel(const char* key, int64_t size, bool required, const char* axis)
{
    auto value = number(key, required);
    if (!value) return std::nullopt;
    // The top is open because pixels count from 0: at size 1920, 1919.5 is accepted and 1920 is
    // refused.
    if (!within(*value, 0, static_cast<double>(size), true)) {
        set(std::string(key) + " is outside the latest screenshot: a pixel " + axis + " must be at least 0 and less than " +
            std::to_string(size) + ", not " + formatted(*value));
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> Arguments::text(const char* key, bool required)
{
    auto value = find(key, required);
    if (!value) return std::nullopt;
    std::string_view text;
    if (value->get_string().get(text)) {
        fail(key, "a string");
        return std::nullopt;
    }
    // The view points into the parsed document, so the text is copied to outlive it.
    return std::string(text);
}

std::optional<bool> Arguments::boolean(const char* key)
{
    auto value = find(key, false);
    if (!value) return std::nullopt;
    bool flag = false;
    if (value->get_bool().get(flag)) return fail(key, "true or false");
    return flag;
}

// One item that is not a string refuses the whole list. An empty list gives an empty vector, which
// differs from the empty optional of an absent field.
std::optional<std::vector<std::string>> Arguments::texts(const char* key)
{
    auto value = find(key, false);
    if (!value) return std::nullopt;
    simdjson::dom::array list;
    if (value->get_array().get(list)) return fail(key, "a list of strings");
    std::vector<std::string> out;
    for (auto item : list) {
        std::string_view text;
        if (item.get_string().get(text)) return fail(key, "a list of strings");
        out.emplace_back(text);
    }
    return out;
}

std::optional<std::string> Arguments::textOrNumber(const char* key)
{
    auto value = find(key, false);
    if (!value) return std::nullopt;
    std::string_view text;
    if (!value->get_string().get(text)) return std::string(text);
    double number = 0;
    if (!value->is_number() || value->get_double().get(number) || !std::isfinite(number)) return fail(key, "a string or a number");
    char written[64];
    // Fifteen significant digits hide binary rounding: 0.1 is written "0.1" and 5.0 is written
    // "5", without trailing zeros.
    std::snprintf(written, sizeof written, "%.15g", number);
    return std::string(written);
}

std::optional<std::string> Arguments::choice(const char* key, std::initializer_list<std::string_view> names, bool required)
{
    auto value = text(key, required);
    if (!value) return std::nullopt;
    // The match is exact, so a different letter case is refused.
    if (std::find(names.begin(), names.end(), *value) != names.end()) return value;
    std::string list;
    for (auto name : names) list += (list.empty() ? "" : ", ") + std::string(name);
    set(std::string(key) + " must be one of " + list + ", not \"" + *value + "\"");
    return std::nullopt;
}

std::optional<std::string> Arguments::windowId(const char* key)
{
    auto value = find(key, true);
    if (!value) return std::nullopt;
    std::string_view text;
    if (!value->get_string().get(text)) return std::string(text);
    uint64_t number = 0;
    // A negative number or one with a decimal point fails this conversion and is refused; a string
    // was already returned unchanged above.
    if (!value->get_uint64().get(number)) return std::to_string(number);
    fail(key, "a window id from list_windows");
    return std::nullopt;
}

std::string Arguments::formatted(double value)
{
    char text[32];
    // Meant for messages only, since six significant digits round larger values: 1234567 becomes
    // "1.23457e+06".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::optional<simdjson::dom::element> Arguments::find(const char* key, bool required)
{
    simdjson::dom::element value;
    // Absence is a problem only for a required field. A null is found and returned, then fails the
    // caller's type conversion.
    if (object_[key].get(value)) {
        if (required) set(std::string("missing argument: ") + key);
        return std::nullopt;
    }
    return value;
}

// Returning nullopt_t lets a reader of any optional type record the problem and leave in one
// statement.
std::nullopt_t Arguments::fail(const char* key, const char* kind)
{
    set(std::string(key) + " must be " + kind);
    return std::nullopt;
}

}  // namespace mcp
