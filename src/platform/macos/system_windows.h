// Which windows of the macOS window list belong to the system rather than to an application:
// the Window Server's own surfaces (menu bar, cursor, backstops) and the Dock's. Plain C++ over
// the seam's property maps, so the rule is unit-tested on any platform.
#pragma once

#include "platform/window_list.h"

#include <string>
#include <variant>

namespace macos {

// Whether a window belongs to the Window Server or the Dock, judged by its owner's name exactly
// as the window server reports it.
inline bool systemProcessWindow(const platform::WindowProperties& window)
{
    for (const auto& [key, value] : window) {
        if (key != platform::kCGWindowOwnerName) continue;
        const auto* owner = std::get_if<std::string>(&value.value);
        return owner && (*owner == "Window Server" || *owner == "Dock");
    }
    return false;
}

}  // namespace macos
