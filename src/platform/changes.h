// Changes of what the screen or one window shows, as the display server reports them: the
// ground for waiting until an application has finished drawing.
#pragma once

#include "platform/failure.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// A watch on one window's pixels or the whole screen's; each back end defines it.
struct ChangeWatch;
struct ChangeWatchDeleter {
    void operator()(ChangeWatch* watch) const;
};
using ChangeWatchOwner = std::unique_ptr<ChangeWatch, ChangeWatchDeleter>;

// Starts watching the window (its contents and everything drawn inside it), or the whole screen
// without one. Changes made before this call are not reported, nor those whose area (the
// bounding box of what was drawn since the last report, in pixels) is below minArea: a blinking
// caret is not a change. A failure when no watch could be set up: noDesktop, gone (no such
// window), unsupported (the display server reports no drawing to other processes).
Result<ChangeWatchOwner> watchChanges(std::optional<uint32_t> window, int64_t minArea = 0);

enum class ChangeWait {
    changed,      // the watched pixels changed since the last report
    reached,      // nothing changed before the clock reached the time asked for
    interrupted,  // a signal arrived while waiting
    lost,         // the display went away
};

// Waits until the watched pixels change or systemUptime() reaches `until` (seconds). A change
// that happened before the call and was not reported yet is reported at once.
ChangeWait waitForChange(ChangeWatch& watch, double until);

}  // namespace platform
