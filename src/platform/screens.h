// The screens, in the bottom-left-origin space of their frames (y grows upwards; the first
// screen's frame starts at 0, 0).
#pragma once

#include "platform/geometry.h"

#include <optional>
#include <vector>

namespace platform {

struct Screen {
    Rect frame;
    // The frame without the areas reserved by panels and docks.
    Rect visibleFrame;
};

// Every screen, the primary one first; may be empty.
std::vector<Screen> screens();

// The screen holding the window that has the keyboard focus; nothing when there is none.
std::optional<Screen> mainScreen();

}  // namespace platform
