// Building replies, and reading request arguments in the channel's five ways.
#pragma once

#include "protocol/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// The extra members with "ok" set last, replacing any "ok" among them.
Reply ok(bool success = true, Reply extra = {});

// A failure that says why, in a few words a program or a model can act on: {"error":…,"ok":false}.
Reply failure(std::string reason);

// Each reader returns the member's value when it is present and of its kind, else nothing; the
// caller supplies the default (value_or) or fails the operation for a required argument.

// A string, exactly as sent.
std::optional<std::string> readText(const Request& request, std::string_view key);
// A number whose value is a whole number within signed 64 bits (64.0 and 6.4e1 included).
std::optional<int64_t> readInteger(const Request& request, std::string_view key);
// Any number, as a double.
std::optional<double> readDouble(const Request& request, std::string_view key);
// Any number, or true as 1 and false as 0.
std::optional<double> readNumeric(const Request& request, std::string_view key);
// true or false.
std::optional<bool> readBool(const Request& request, std::string_view key);
// An array of strings (the empty array included), in order.
std::optional<std::vector<std::string>> readTexts(const Request& request, std::string_view key);

}  // namespace protocol
