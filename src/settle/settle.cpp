#include "settle/settle.h"

#include "channel/cancel.h"
#include "channel/loop.h"
#include "channel/reply.h"
#include "platform/events.h"
#include "windows/inventory.h"

#include <algorithm>
#include <optional>
#include <string>

namespace settle {

static channel::Reply failure(std::string reason)
{
    return channel::ok(false, {{"error", std::move(reason)}});
}

// The longest single wait for a change, in seconds.
static constexpr double cancelSlice = 0.05;

Settled waitUntilQuiet(platform::ChangeWatch& watch, int64_t quietMs, int64_t timeoutMs)
{
    const double start = platform::systemUptime();
    const double deadline = start + static_cast<double>(timeoutMs) / 1000;
    const double quiet = static_cast<double>(quietMs) / 1000;
    double lastChange = start;
    Settled settled;
    while (true) {
        if (channel::cancelRequested()) return {Outcome::cancelled, settled.changed};
        // Waited in slices, so that a cancellation from another thread is seen soon.
        const double until = std::min({lastChange + quiet, deadline, platform::systemUptime() + cancelSlice});
        const platform::ChangeWait wait = platform::waitForChange(watch, until);
        const double now = platform::systemUptime();
        if (wait == platform::ChangeWait::changed) {
            settled.changed = true;
            lastChange = now;
        }
        if (wait == platform::ChangeWait::lost) return {Outcome::lost, settled.changed};
        if (wait == platform::ChangeWait::interrupted && channel::stopRequested)
            return {Outcome::stopped, settled.changed};
        if (now >= lastChange + quiet) return {Outcome::quiet, settled.changed};
        if (now >= deadline) return {Outcome::stillChanging, settled.changed};
    }
}

// A wait of 0 to longestWaitMs milliseconds. Read as an integer: absent, not a number or with a
// fraction it takes its default, as every argument does; any number outside the range, however
// large, is refused with a reason rather than waiting for ages or not at all.
static std::optional<std::string> readWait(const channel::Request& request, const char* key, int64_t fallback,
                                           int64_t& value)
{
    const std::optional<double> number = channel::readDouble(request, key);
    if (number && !(*number >= 0 && *number <= static_cast<double>(longestWaitMs)))
        return std::string(key) + " must be 0 to " + std::to_string(longestWaitMs) + " ms";
    value = channel::readInteger(request, key).value_or(fallback);
    return std::nullopt;
}

channel::Reply handleSettle(const channel::Request& request)
{
    const std::optional<std::string> id = channel::readText(request, "id");
    std::optional<uint32_t> window;
    if (id) {
        const auto entry = windows::findWindow(*id);
        if (!entry) {
            // Without a display no window can be found: say which of the two is missing.
            platform::WatchProblem problem{};
            if (!platform::watchChanges(std::nullopt, problem) && problem == platform::WatchProblem::noDisplay)
                return failure("no X display");
            return failure("no window " + *id);
        }
        window = entry->id;
    }
    int64_t quietMs = 0, timeoutMs = 0;
    if (auto reason = readWait(request, "quiet", 150, quietMs)) return failure(*reason);
    if (auto reason = readWait(request, "timeout", 3000, timeoutMs)) return failure(*reason);
    if (quietMs > timeoutMs) return failure("quiet must not be longer than timeout");

    platform::WatchProblem problem{};
    const platform::ChangeWatchOwner watch = platform::watchChanges(window, problem);
    if (!watch) {
        switch (problem) {
        case platform::WatchProblem::noWindow: return failure("no window " + *id);
        case platform::WatchProblem::unsupported: return failure("not supported on this platform");
        case platform::WatchProblem::noDisplay: break;
        }
        return failure("no X display");
    }
    const Settled settled = waitUntilQuiet(*watch, quietMs, timeoutMs);
    switch (settled.outcome) {
    case Outcome::quiet: return channel::ok(true, {{"changed", settled.changed}});
    case Outcome::stillChanging: break;
    case Outcome::stopped: return channel::ok(false, {{"changed", settled.changed}, {"error", "stopped"}});
    case Outcome::lost: return channel::ok(false, {{"changed", settled.changed}, {"error", "no X display"}});
    case Outcome::cancelled: return failure("cancelled");
    }
    return channel::ok(false, {{"changed", true}, {"error", "still changing"}});
}

}  // namespace settle
