// Changing another application's window: bring it to the front, fit it to an aspect ratio on
// its screen, and put a fitted window back where it was.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"
#include "platform/windows.h"
#include "windows/inventory.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace windows {

// The frames windows had before their first fit, by window id, each used up by a restore.
class SavedFrames {
public:
    // The frame kept for the window; nothing when it was never fitted or has been restored.
    std::optional<platform::Rect> find(uint32_t id) const;
    // Keeps the frame unless one is kept already; true when this one was kept.
    bool keep(uint32_t id, const platform::Rect& frame);
    void forget(uint32_t id);
    void clear();
    bool empty() const;

private:
    std::map<uint32_t, platform::Rect> frames_;
};

// The frames of the process: fits and restores of every front end share them. Touched only on
// the request thread.
SavedFrames& savedFrames();

// The visible frame, in global display coordinates, of the screen that overlaps the rectangle
// most (the earlier screen on a tie, the first screen when none overlaps); nothing when there
// is no screen at all.
std::optional<platform::Rect> visibleArea(const platform::Rect& containing);

// The frame of the given aspect (width / height) as large as the area allows, centred in it.
platform::Rect fitFrame(const platform::Rect& area, double aspect);

// Whether a frame is at least as large as the inventory lists windows and as the window's own
// minimum (when it has one): "fit" writes no smaller frame, as the window would leave the list
// or not take it.
bool fitsMinimum(const platform::Rect& frame, const std::optional<platform::Size>& windowMinimum);

// The entry as the windows service takes it.
platform::Window windowOf(const WindowEntry& entry);

// Brings the entry's application forward, then raises and un-minimises the window; gone when
// the owning process no longer runs.
platform::Status activate(const WindowEntry& entry);

// Activates the window an id text names, which may also be a minimised window of the detailed
// list: it must be back on screen afterwards. Failures: noDesktop (the desktop's reason), gone
// ("no window N", "the application of window N is not running"), refused ("window N stayed
// minimized").
platform::Status activateOrUnminimise(std::string_view id);

// Fits the on-screen window an id text names to the largest frame of the aspect (width /
// height) its screen's visible area allows, keeping its frame from before the first fit.
// Failures: gone (no such window, or it cannot be read), invalid (an aspect that is not
// positive, or a frame below the minimums), unsupported (no screen), refused (the desktop kept
// the window's frame).
platform::Status fit(std::string_view id, double aspect);

// Gives the window an id text names its frame from before its first fit, once. Failures: gone
// (no such window, or none saved for it), refused (the desktop kept the window's frame; the
// saved frame stays for another attempt).
platform::Status restore(std::string_view id);

}  // namespace windows
