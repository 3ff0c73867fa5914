#include "platform/x11/panels.h"

#include <algorithm>

namespace x11 {

std::vector<Reservation> strutBands(const std::vector<uint32_t>& strut, int64_t rootWidth, int64_t rootHeight)
{
    std::vector<uint32_t> s = strut;
    if (s.size() == 4) {
        const uint32_t lastX = uint32_t(std::max<int64_t>(rootWidth - 1, 0));
        const uint32_t lastY = uint32_t(std::max<int64_t>(rootHeight - 1, 0));
        s.insert(s.end(), {0, lastY, 0, lastY, 0, lastX, 0, lastX});
    }
    std::vector<Reservation> bands;
    if (s.size() != 12) return bands;
    const auto end = [](uint32_t last) { return int64_t(last) + 1; };
    if (s[0]) bands.push_back({Side::left, {0, s[4], int64_t(s[0]), end(s[5])}});
    if (s[1]) bands.push_back({Side::right, {rootWidth - s[1], s[6], rootWidth, end(s[7])}});
    if (s[2]) bands.push_back({Side::top, {s[8], 0, end(s[9]), int64_t(s[2])}});
    if (s[3]) bands.push_back({Side::bottom, {s[10], rootHeight - s[3], end(s[11]), rootHeight}});
    return bands;
}

static bool overlap(int64_t aStart, int64_t aEnd, int64_t bStart, int64_t bEnd)
{
    return std::max(aStart, bStart) < std::min(aEnd, bEnd);
}

std::vector<Reservation> dockBands(const Box& dock, const std::vector<Box>& monitors)
{
    std::vector<Reservation> bands;
    const bool horizontal = dock.right - dock.left >= dock.bottom - dock.top;
    for (const Box& m : monitors) {
        if (!overlap(dock.left, dock.right, m.left, m.right) || !overlap(dock.top, dock.bottom, m.top, m.bottom))
            continue;
        std::optional<Side> side;
        if (horizontal && dock.top <= m.top) side = Side::top;
        else if (horizontal && dock.bottom >= m.bottom) side = Side::bottom;
        else if (!horizontal && dock.left <= m.left) side = Side::left;
        else if (!horizontal && dock.right >= m.right) side = Side::right;
        if (!side) continue;
        const Reservation band{*side, dock};
        if (std::find(bands.begin(), bands.end(), band) == bands.end()) bands.push_back(band);
    }
    return bands;
}

std::vector<Box> usableAreas(const std::vector<Box>& monitors, const std::vector<Reservation>& bands,
                             const std::optional<Box>& workArea)
{
    std::vector<Box> result;
    result.reserve(monitors.size());
    for (const Box& m : monitors) {
        Box usable = m;
        for (const auto& [side, band] : bands) {
            const bool across = side == Side::left || side == Side::right;
            // The span along the edge must meet the monitor.
            if (across ? !overlap(band.top, band.bottom, m.top, m.bottom) : !overlap(band.left, band.right, m.left, m.right))
                continue;
            // The inner edge must lie inside the monitor: a band that ends at or before the
            // monitor's edge does not reach it, one that passes its far edge covers it whole and
            // belongs to a monitor beyond.
            switch (side) {
            case Side::left:
                if (m.left < band.right && band.right < m.right) usable.left = std::max(usable.left, band.right);
                break;
            case Side::right:
                if (m.left < band.left && band.left < m.right) usable.right = std::min(usable.right, band.left);
                break;
            case Side::top:
                if (m.top < band.bottom && band.bottom < m.bottom) usable.top = std::max(usable.top, band.bottom);
                break;
            case Side::bottom:
                if (m.top < band.top && band.top < m.bottom) usable.bottom = std::min(usable.bottom, band.top);
                break;
            }
        }
        if (monitors.size() == 1 && workArea && overlap(workArea->left, workArea->right, usable.left, usable.right) &&
            overlap(workArea->top, workArea->bottom, usable.top, usable.bottom)) {
            usable.left = std::max(usable.left, workArea->left);
            usable.top = std::max(usable.top, workArea->top);
            usable.right = std::min(usable.right, workArea->right);
            usable.bottom = std::min(usable.bottom, workArea->bottom);
        }
        usable.right = std::max(usable.right, usable.left);
        usable.bottom = std::max(usable.bottom, usable.top);
        result.push_back(usable);
    }
    return result;
}

}  // namespace x11
