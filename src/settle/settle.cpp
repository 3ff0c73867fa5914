#include "settle/settle.h"

#include "operations/cancel.h"
#include "jsonl/loop.h"
#include "protocol/reply.h"
#include "platform/events.h"
#include "platform/window_list.h"
#include "windows/inventory.h"

#include <algorithm>
#include <optional>
#include <string>

namespace settle {

static protocol::Reply failure(std::string reason)
{
    return protocol::ok(false, {{"error", std::move(reason)}});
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
        if (operations::cancelRequested()) return {Outcome::cancelled, settled.changed};
        // Waited in slices, so that a cancellation from another thread is seen soon.
        const double until = std::min({lastChange + quiet, deadline, platform::systemUptime() + cancelSlice});
        const platform::ChangeWait wait = platform::waitForChange(watch, until);
        const double now = platform::systemUptime();
        if (wait == platform::ChangeWait::changed) {
            settled.changed = true;
            lastChange = now;
        }
        if (wait == platform::ChangeWait::lost) return {Outcome::lost, settled.changed};
        if (wait == platform::ChangeWait::interrupted && operations::stopRequested)
            return {Outcome::stopped, settled.changed};
        if (now >= lastChange + quiet) return {Outcome::quiet, settled.changed};
        if (now >= deadline) return {Outcome::stillChanging, settled.changed};
    }
}

Settled waitForFirstChange(platform::ChangeWatch& watch, int64_t timeoutMs)
{
    const double deadline = platform::systemUptime() + static_cast<double>(timeoutMs) / 1000;
    while (true) {
        if (operations::cancelRequested()) return {Outcome::cancelled, false};
        const platform::ChangeWait wait =
            platform::waitForChange(watch, std::min(deadline, platform::systemUptime() + cancelSlice));
        if (wait == platform::ChangeWait::changed) return {Outcome::quiet, true};
        if (wait == platform::ChangeWait::lost) return {Outcome::lost, false};
        if (wait == platform::ChangeWait::interrupted && operations::stopRequested) return {Outcome::stopped, false};
        if (platform::systemUptime() >= deadline) return {Outcome::quiet, false};
    }
}

// Whether the window is still listed, on screen or minimised; when either list cannot be read,
// it is taken to be there rather than reported closed on a guess.
static bool windowStillThere(uint32_t window)
{
    for (const auto& list : {platform::copyWindowInfo(), platform::copyMinimizedWindowInfo()}) {
        if (!list) return true;
        for (const platform::WindowProperties& properties : *list)
            for (const auto& [key, value] : properties)
                if (const double* number = std::get_if<double>(&value.value);
                    key == platform::kCGWindowNumber && number && *number == window)
                    return true;
    }
    return false;
}

// A wait of 0 to longestWaitMs milliseconds. Read as an integer: absent, not a number or with a
// fraction it takes its default, as every argument does; any number outside the range, however
// large, is refused with a reason rather than waiting for ages or not at all.
std::optional<std::string> readWait(const protocol::Request& request, const char* key, int64_t fallback, int64_t& value)
{
    const std::optional<double> number = protocol::readDouble(request, key);
    if (number && !(*number >= 0 && *number <= static_cast<double>(longestWaitMs)))
        return std::string(key) + " must be 0 to " + std::to_string(longestWaitMs) + " ms";
    value = protocol::readInteger(request, key).value_or(fallback);
    return std::nullopt;
}

protocol::Reply handleSettle(const protocol::Request& request)
{
    const std::optional<std::string> id = protocol::readText(request, "id");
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
    const std::string until = protocol::readText(request, "until").value_or("quiet");
    if (until != "quiet" && until != "change") return failure("until must be quiet or change");
    // In "change" mode there is no quiet time to fit inside the timeout.
    if (until == "quiet" && quietMs > timeoutMs) return failure("quiet must not be longer than timeout");
    const std::optional<double> area = protocol::readDouble(request, "minArea");
    if (area && !(*area >= 0 && *area <= static_cast<double>(largestMinArea)))
        return failure("minArea must be 0 to " + std::to_string(largestMinArea) + " pixels");
    const int64_t minArea = protocol::readInteger(request, "minArea").value_or(0);

    platform::WatchProblem problem{};
    const platform::ChangeWatchOwner watch = platform::watchChanges(window, problem, minArea);
    if (!watch) {
        switch (problem) {
        case platform::WatchProblem::noWindow: return failure("no window " + *id);
        case platform::WatchProblem::unsupported: return failure("not supported on this platform");
        case platform::WatchProblem::noDisplay: break;
        }
        return failure("no X display");
    }
    const Settled settled =
        until == "change" ? waitForFirstChange(*watch, timeoutMs) : waitUntilQuiet(*watch, quietMs, timeoutMs);
    // A window closed while it was watched shows nothing more: that is no settled window.
    const bool waited = settled.outcome == Outcome::quiet || settled.outcome == Outcome::stillChanging;
    if (window && waited && !windowStillThere(*window)) return failure("window " + *id + " closed");
    switch (settled.outcome) {
    case Outcome::quiet: return protocol::ok(true, {{"changed", settled.changed}});
    case Outcome::stillChanging: break;
    case Outcome::stopped: return protocol::ok(false, {{"changed", settled.changed}, {"error", "stopped"}});
    case Outcome::lost: return protocol::ok(false, {{"changed", settled.changed}, {"error", "no X display"}});
    case Outcome::cancelled: return failure("cancelled");
    }
    return protocol::ok(false, {{"changed", true}, {"error", "still changing"}});
}

}  // namespace settle
