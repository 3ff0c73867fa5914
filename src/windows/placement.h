// Changing another application's window: bring it to the front, fit it to an aspect ratio on
// its screen, and put a fitted window back where it was.
#pragma once

#include "protocol/json.h"
#include "platform/geometry.h"
#include "windows/inventory.h"

#include <cstdint>
#include <map>
#include <optional>

namespace windows {

// Window number to the frame the window had before its first "fit"; emptied entry by entry by
// "restore". Lives as long as the process, touched only on the request thread.
extern std::map<uint32_t, platform::Rect> savedFrames;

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

// Brings the entry's application forward, then raises and un-minimises the window; false when
// the owning process no longer runs.
bool activate(const WindowEntry& entry);

protocol::Reply handleActivate(const protocol::Request& request);
protocol::Reply handleFit(const protocol::Request& request);
protocol::Reply handleRestore(const protocol::Request& request);

}  // namespace windows
