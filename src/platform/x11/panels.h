// What panels and docks reserve on each monitor: plain arithmetic over rectangles in root
// coordinates, apart from the X connection, so that it can be checked case by case.
//
// EWMH states a strut as a distance from an edge of the whole root window, over a span along
// that edge. With several monitors the root's edge is not a monitor's: a panel at the bottom of a
// monitor above another reserves everything from its top down to the root's bottom, across the
// lower monitor too. The monitor a strut belongs to is the one its inner edge (the line between
// the reserved band and the usable area) lies in: a band that covers a monitor from edge to edge
// belongs to a monitor beyond it and leaves it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace x11 {

// A rectangle in root coordinates (y down) by its edges; right and bottom are exclusive.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Box&) const = default;
};

enum class Side { left, right, top, bottom };

// A band of the screen kept clear of windows along one side.
struct Reservation {
    Side side = Side::top;
    Box band;
    bool operator==(const Reservation&) const = default;
};

// The bands of a strut: the 12 values of _NET_WM_STRUT_PARTIAL (thickness left, right, top,
// bottom, then the inclusive start and end of each along its edge), or the 4 of _NET_WM_STRUT
// (each along its whole edge). Zero thicknesses give no band; other lengths give none at all.
std::vector<Reservation> strutBands(const std::vector<uint32_t>& strut, int64_t rootWidth, int64_t rootHeight);

// The bands of a dock window that declares no strut (jwm's tray): on each monitor it overlaps,
// the edge of that monitor it lies against, across its long side (a horizontal dock keeps the top
// or bottom, a vertical one the left or right). A dock against no such edge reserves nothing.
std::vector<Reservation> dockBands(const Box& dock, const std::vector<Box>& monitors);

// Each monitor less the bands whose inner edge lies strictly inside it and whose span along that
// edge meets it. With exactly one monitor the work area the window manager publishes, when it
// meets the monitor, limits it too (window managers' own taskbars declare no struts). Never
// negative: a monitor with nothing left has zero width or height at the edge it kept.
std::vector<Box> usableAreas(const std::vector<Box>& monitors, const std::vector<Reservation>& bands,
                             const std::optional<Box>& workArea = std::nullopt);

}  // namespace x11
