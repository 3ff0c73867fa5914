// Waiting until a window, or the whole screen, has stopped changing.
#pragma once

#include "platform/changes.h"
#include "platform/failure.h"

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

// Waits on the watch until nothing has changed for quietMs, or until timeoutMs have passed
// since the call, whichever comes first; when both fall on the same moment, quiet wins.
Settled waitUntilQuiet(platform::ChangeWatch& watch, int64_t quietMs, int64_t timeoutMs);

// Waits on the watch for the first change, until timeoutMs have passed since the call: quiet
// when none came, `changed` when one did.
Settled waitForFirstChange(platform::ChangeWatch& watch, int64_t timeoutMs);

// A window to watch: its number, and its id as the caller wrote it, for the failures' details.
struct Watched {
    uint32_t window = 0;
    std::string id;
};

// The window an id text names, to be watched: gone ("no window <id>") when none is listed, or
// noDesktop when the desktop cannot be reached at all.
platform::Result<Watched> watchedWindow(const std::string& id);

// Waits until the window (the whole screen without one) has shown no change for quietMs, or,
// with untilChange, until its first change; at most timeoutMs either way. Changes smaller than
// minArea pixels do not count. The outcome says how the wait ended; a failure when no watch
// could be set up (noDesktop, gone, unsupported), when the window closed while it was watched
// (gone, "window <id> closed") or when the caller cancelled.
platform::Result<Settled> settle(const std::optional<Watched>& watched, int64_t quietMs, int64_t timeoutMs, bool untilChange,
                                 int64_t minArea);

}  // namespace settle
