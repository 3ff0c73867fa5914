#include "platform/changes.h"

#include "platform/input.h"
#include "platform/sim/desktop.h"

#include <algorithm>

namespace platform {

struct ChangeWatch {
    std::optional<uint32_t> window;
    double reported = 0;  // changes up to this uptime are reported
    int64_t minArea = 0;
};

void ChangeWatchDeleter::operator()(ChangeWatch* watch) const
{
    --sim::desktop().openWatches;
    delete watch;
}

Result<ChangeWatchOwner> watchChanges(std::optional<uint32_t> window, int64_t minArea)
{
    auto& d = sim::desktop();
    if (d.watchFailure) return *d.watchFailure;
    ++d.openWatches;
    return ChangeWatchOwner(new ChangeWatch{window, d.uptime, minArea});
}

// The first change after `after` that the watch sees; nothing when there is none.
static std::optional<double> nextChange(const ChangeWatch& watch, double after)
{
    auto& d = sim::desktop();
    std::optional<double> next;
    const auto consider = [&](const std::vector<double>& times) {
        for (double t : times) {
            const auto area = d.changeAreas.find(t);
            if (area != d.changeAreas.end() && area->second < watch.minArea) continue;
            if (t > after && (!next || t < *next)) next = t;
        }
    };
    if (watch.window) {
        const auto found = d.windowChanges.find(*watch.window);
        if (found != d.windowChanges.end()) consider(found->second);
        return next;
    }
    consider(d.screenChanges);
    for (const auto& [window, times] : d.windowChanges) consider(times);
    return next;
}

static ChangeWait waitOnce(ChangeWatch& watch, double until);

ChangeWait waitForChange(ChangeWatch& watch, double until)
{
    const ChangeWait wait = waitOnce(watch, until);
    if (sim::desktop().afterWait) sim::desktop().afterWait();
    return wait;
}

static ChangeWait waitOnce(ChangeWatch& watch, double until)
{
    auto& d = sim::desktop();
    if (d.displayLost || --d.changeWaitsLeft < 0) return ChangeWait::lost;
    const std::optional<double> next = nextChange(watch, watch.reported);
    const double limit = std::max(until, d.uptime);
    if (d.interruptAt && *d.interruptAt <= limit && *d.interruptAt >= d.uptime && (!next || *d.interruptAt < *next)) {
        d.uptime = *d.interruptAt;
        d.interruptAt.reset();
        return ChangeWait::interrupted;
    }
    if (next && *next <= limit) {
        watch.reported = *next;
        d.uptime = std::max(d.uptime, *next);
        return ChangeWait::changed;
    }
    d.uptime = std::max(d.uptime, until);
    return ChangeWait::reached;
}

}  // namespace platform
