// Waiting until a window, or the whole screen, has stopped changing.
#pragma once

#include "channel/json.h"
#include "platform/changes.h"

#include <cstdint>

namespace settle {

// Bounds of "quiet" and "timeout": the agent answers no other request while it waits.
inline constexpr int64_t longestWaitMs = 60000;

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

// Waits on the watch until nothing has changed for quietMs, or until timeoutMs have passed
// since the call, whichever comes first; when both fall on the same moment, quiet wins.
Settled waitUntilQuiet(platform::ChangeWatch& watch, int64_t quietMs, int64_t timeoutMs);

// "settle": {"id"?, "quiet" (150), "timeout" (3000)} in milliseconds.
channel::Reply handleSettle(const channel::Request& request);

}  // namespace settle
