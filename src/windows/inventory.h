// The on-screen windows a controller may name, and the lookup of one by its id text.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace windows {

struct WindowEntry {
    uint32_t id = 0;
    int32_t pid = 0;
    std::string title;
    std::string app;
    // Global display coordinates: origin at the primary screen's top-left, y down.
    platform::Rect bounds;
    bool focused = false;    // it has the keyboard focus
    bool minimised = false;  // it is one of the minimised windows
};

// The smallest window the inventory lists, in points.
inline constexpr double minimumListedWidth = 80.0;
inline constexpr double minimumListedHeight = 60.0;

// Whether windows below the minimum size (80 × 60) are left out, as they are everywhere but in
// the lookup of a window that "restore" holds a frame for.
enum class SizeRule { minimum, any };

// The user-facing on-screen windows, front-most first, read afresh on every call.
std::vector<WindowEntry> listWindows(SizeRule sizes = SizeRule::minimum);

// The window an id text names: decimal, an optional sign (only "-0…" after a minus), 32 bits.
// An id that does not parse is refused without reading the window list.
std::optional<WindowEntry> findWindow(std::string_view text, SizeRule sizes = SizeRule::minimum);

// The minimised window an id text names, as the detailed list shows it; nothing when the id does
// not parse or names no minimised window.
std::optional<WindowEntry> findMinimizedWindow(std::string_view text);

// A frame in whole points, as replies give it: the origin as the point's own pixel (also left of
// or above the origin), the sizes truncated, infinite values held to the largest integers.
struct WholeFrame {
    int64_t x = 0, y = 0, width = 0, height = 0;
};
WholeFrame wholeFrame(const platform::Rect& frame);

// Parses an id text; exposed for tests.
std::optional<uint32_t> parseWindowId(std::string_view text);

// The on-screen windows, then the minimised ones not also listed on screen, each with its focus
// and whether it is minimised.
std::vector<WindowEntry> windowDetails();

}  // namespace windows
