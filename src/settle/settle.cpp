#include "settle/settle.h"

#include "operations/cancel.h"
#include "platform/input.h"
#include "platform/windows.h"
#include "windows/inventory.h"

#include <algorithm>
#include <optional>
#include <string>

namespace settle {

using platform::Fault;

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
    for (const auto& list : {platform::onScreenWindows(), platform::minimisedWindows()}) {
        if (!list) return true;
        for (const platform::Window& listed : *list)
            if (listed.id == window) return true;
    }
    return false;
}

platform::Result<Watched> watchedWindow(const std::string& id)
{
    const auto entry = windows::findWindow(id);
    if (entry) return Watched{entry->id, id};
    // Without a desktop no window can be found: say which of the two is missing.
    const auto watch = platform::watchChanges(std::nullopt);
    if (!watch && watch.error().code == Fault::noDesktop) return watch.error();
    return platform::failure(Fault::gone, "no window " + id);
}

platform::Result<Settled> settle(const std::optional<Watched>& watched, int64_t quietMs, int64_t timeoutMs, bool untilChange,
                                 int64_t minArea)
{
    if (!untilChange && quietMs > timeoutMs) return platform::failure(Fault::invalid, "quiet must not be longer than timeout");
    const std::optional<uint32_t> window = watched ? std::optional<uint32_t>(watched->window) : std::nullopt;
    const std::string name = watched ? watched->id : std::string();
    auto watch = platform::watchChanges(window, minArea);
    if (!watch) {
        if (watch.error().code == Fault::gone) return platform::failure(Fault::gone, "no window " + name);
        return watch.error();
    }
    const Settled settled = untilChange ? waitForFirstChange(**watch, timeoutMs) : waitUntilQuiet(**watch, quietMs, timeoutMs);
    // A window closed while it was watched shows nothing more: that is no settled window.
    const bool waited = settled.outcome == Outcome::quiet || settled.outcome == Outcome::stillChanging;
    if (window && waited && !windowStillThere(*window)) return platform::failure(Fault::gone, "window " + name + " closed");
    if (settled.outcome == Outcome::cancelled) return platform::failure(Fault::cancelled, "cancelled");
    return settled;
}

}  // namespace settle
