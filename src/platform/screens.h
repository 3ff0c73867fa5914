// The screens, in global top-left points like window frames (origin at the primary screen's
// top-left corner, y growing downwards; the first screen's frame starts at 0, 0), and whether the
// desktop can be reached at all.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Screen {
    Rect frame;
    // The frame without the areas reserved by panels and docks.
    Rect visibleFrame;
    // Pixels per point.
    double scale = 1;
};

// Every screen, the primary one first; empty when there is no desktop.
std::vector<Screen> screens();

// The frames of screens(), alone and in its order: cheaper where the visible areas take more
// asking (on X11 a reading of every panel's reservation).
std::vector<Rect> screenFrames();

// The screen holding the window that has the keyboard focus; nothing when there is none.
std::optional<Screen> mainScreen();

// Whether the desktop can be reached now: a noDesktop failure whose detail is the short reason a
// reply shows ("no X display") when it cannot. Operations that add a reason to their failures
// give this one first.
Status desktopReachable();

// Why this process cannot use the desktop, in words that tell a person what to do about it (the
// display that was tried, the permission to grant). Meant for when desktopReachable() failed or
// the system does not trust this process.
std::string desktopAdvice();

// desktopReachable()'s detail, nothing while it can be reached; for callers not yet using it.
inline std::optional<std::string> displayUnavailable()
{
    const Status reachable = desktopReachable();
    if (reachable) return std::nullopt;
    return reachable.error().detail;
}

}  // namespace platform
