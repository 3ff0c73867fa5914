#include "windows/inventory.h"

#include "platform/apps.h"
#include "platform/windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace windows {

// The windows of a list that a controller may name, in list order: not the agent's own, and (by
// default) none below the inventory's minimum size.
static std::vector<WindowEntry> entriesOf(const platform::Result<std::vector<platform::Window>>& list, int32_t ownPid,
                                          SizeRule sizes = SizeRule::minimum)
{
    std::vector<WindowEntry> entries;
    if (!list) return entries;
    for (const platform::Window& window : *list) {
        if (window.pid == ownPid) continue;
        // Written so that a width or height that is not a number also drops the window.
        if (sizes == SizeRule::minimum && (!(std::fabs(window.frame.width) >= minimumListedWidth) ||
                                           !(std::fabs(window.frame.height) >= minimumListedHeight)))
            continue;
        entries.push_back({window.id, window.pid, window.title, window.app, window.frame, window.focused, window.minimised});
    }
    return entries;
}

std::vector<WindowEntry> listWindows(SizeRule sizes)
{
    return entriesOf(platform::onScreenWindows(), platform::processIdentifier(), sizes);
}

std::optional<uint32_t> parseWindowId(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<WindowEntry> findWindow(std::string_view text, SizeRule sizes)
{
    const auto id = parseWindowId(text);
    if (!id) return std::nullopt;
    for (WindowEntry& entry : listWindows(sizes))
        if (entry.id == *id) return std::move(entry);
    return std::nullopt;
}

std::optional<WindowEntry> findMinimizedWindow(std::string_view text)
{
    const auto id = parseWindowId(text);
    if (!id) return std::nullopt;
    for (WindowEntry& entry : entriesOf(platform::minimisedWindows(), platform::processIdentifier()))
        if (entry.id == *id) return std::move(entry);
    return std::nullopt;
}

// A size as a whole number of points; infinite sizes, which no window list produces, report
// the largest integer rather than overflowing.
static int64_t wholePoints(double size)
{
    const double magnitude = std::trunc(std::fabs(size));
    if (!(magnitude < 0x1p63)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(magnitude);
}

// A window's position as a whole point: the point's own pixel, also left of or above the origin.
static int64_t wholePosition(double position)
{
    if (!(std::fabs(position) < 0x1p62)) return std::isnan(position) ? 0 : (position > 0 ? int64_t{1} << 62 : -(int64_t{1} << 62));
    return static_cast<int64_t>(std::floor(position));
}

WholeFrame wholeFrame(const platform::Rect& frame)
{
    return {wholePosition(frame.x), wholePosition(frame.y), wholePoints(frame.width), wholePoints(frame.height)};
}

std::vector<WindowEntry> windowDetails()
{
    const int32_t ownPid = platform::processIdentifier();
    std::vector<WindowEntry> details = entriesOf(platform::onScreenWindows(), ownPid);
    const size_t shown = details.size();
    for (WindowEntry& entry : entriesOf(platform::minimisedWindows(), ownPid)) {
        if (std::any_of(details.begin(), details.begin() + shown, [&](const WindowEntry& on) { return on.id == entry.id; }))
            continue;
        details.push_back(std::move(entry));
    }
    return details;
}

}  // namespace windows
