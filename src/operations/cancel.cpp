#include "operations/cancel.h"

#include "platform/input.h"

#include <algorithm>
#include <atomic>

namespace operations {

volatile std::sig_atomic_t stopRequested = 0;

static std::atomic<bool> cancelled{false};

void requestCancel()
{
    cancelled.store(true);
}

void clearCancel()
{
    cancelled.store(false);
}

bool cancelRequested()
{
    return cancelled.load();
}

bool pauseFor(std::chrono::milliseconds duration)
{
    // Slept in short slices, each checked against the clock, so a request to stop is seen within
    // one slice and the slices' overshoot does not add up.
    const double end = platform::systemUptime() + static_cast<double>(duration.count()) / 1000;
    while (true) {
        if (cancelRequested() || stopRequested) return false;
        const double left = end - platform::systemUptime();
        if (left <= 0) return true;
        platform::sleepFor(std::min(left, static_cast<double>(cancelCheckInterval.count()) / 1000));
    }
}

}  // namespace operations
