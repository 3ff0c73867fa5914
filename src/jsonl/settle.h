// The JSON-lines handler of "settle", and the reader of waits that other handlers share.
#pragma once

#include "protocol/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace jsonl {

// Reads a wait in milliseconds, 0 to settle::longestWaitMs, as an integer: absent, not a number
// or with a fraction it takes `fallback`; any number outside the range gives the reason it is
// refused.
std::optional<std::string> readWait(const protocol::Request& request, const char* key, int64_t fallback, int64_t& value);

// "settle": {"id"?, "quiet" (150), "timeout" (3000)} in milliseconds, "until" ("quiet" or
// "change") and "minArea" (0), the pixels a change must cover to count.
protocol::Reply handleSettle(const protocol::Request& request);

}  // namespace jsonl
