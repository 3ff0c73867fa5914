// Waiting until a window, or the whole screen, has stopped changing.
#pragma once

#include "protocol/json.h"
#include "platform/changes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace settle {

// Bounds of "quiet" and "timeout": the agent answers no other request while it waits.
inline constexpr int64_t longestWaitMs = 60000;
// Bound of "minArea": 2^31 pixels, more than any screen has.
inline constexpr int64_t largestMinArea = int64_t{1} << 31;

enum class Outcome {
    quiet,          // nothing changed for the quiet time
    stillChanging,  // the timeout came first
    stopped,        // the agent was asked to stop
    cancelled,      // the front end cancelled the request
    lost,           // the display went away
};

struct Settled {
    Outcome outcome = Outcome::quiet;
    bool changed = false;  // anything changed while waiting
};

// Reads a wait in milliseconds, 0 to longestWaitMs, as an integer: absent, not a number or with a
// fraction it takes `fallback`; any number outside the range gives the reason it is refused.
std::optional<std::string> readWait(const protocol::Request& request, const char* key, int64_t fallback, int64_t& value);

// Waits on the watch until nothing has changed for quietMs, or until timeoutMs have passed
// since the call, whichever comes first; when both fall on the same moment, quiet wins.
Settled waitUntilQuiet(platform::ChangeWatch& watch, int64_t quietMs, int64_t timeoutMs);

// Waits on the watch for the first change, until timeoutMs have passed since the call: quiet
// when none came, `changed` when one did.
Settled waitForFirstChange(platform::ChangeWatch& watch, int64_t timeoutMs);

// "settle": {"id"?, "quiet" (150), "timeout" (3000)} in milliseconds, "until" ("quiet" or
// "change") and "minArea" (0), the pixels a change must cover to count.
protocol::Reply handleSettle(const protocol::Request& request);

}  // namespace settle
