// The screens, in the bottom-left-origin space of their frames (y grows upwards; the first
// screen's frame starts at 0, 0).
#pragma once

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

// Every screen, the primary one first; may be empty.
std::vector<Screen> screens();

// The frames of screens(), alone and in its order: cheaper where the visible areas take more
// asking (on X11 a reading of every panel's reservation).
std::vector<Rect> screenFrames();

// The screen holding the window that has the keyboard focus; nothing when there is none.
std::optional<Screen> mainScreen();

// Why the desktop cannot be reached at all ("no X display"); nothing while it can. Operations
// that add a reason to their failures give this one first.
std::optional<std::string> displayUnavailable();

}  // namespace platform
