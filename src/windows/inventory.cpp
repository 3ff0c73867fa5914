#include "windows/inventory.h"

#include "protocol/reply.h"
#include "platform/apps.h"
#include "platform/window_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace windows {

using platform::WindowProperties;
using platform::WindowProperty;

static const WindowProperty* property(const WindowProperties& map, std::string_view key)
{
    for (const auto& [name, value] : map)
        if (name == key) return &value;
    return nullptr;
}

static std::optional<double> numberProperty(const WindowProperties& map, std::string_view key)
{
    const WindowProperty* value = property(map, key);
    if (!value) return std::nullopt;
    if (const double* number = std::get_if<double>(&value->value)) return *number;
    return std::nullopt;
}

// A number reads as an integer of a width only when it is whole and within that width.
template <typename Integer>
static std::optional<Integer> integerProperty(const WindowProperties& map, std::string_view key)
{
    const auto number = numberProperty(map, key);
    if (!number || std::trunc(*number) != *number) return std::nullopt;
    if (*number < static_cast<double>(std::numeric_limits<Integer>::min()) ||
        *number > static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::nullopt;
    return static_cast<Integer>(*number);
}

static std::string textProperty(const WindowProperties& map, std::string_view key)
{
    const WindowProperty* value = property(map, key);
    if (!value) return {};
    if (const std::string* text = std::get_if<std::string>(&value->value)) return *text;
    return {};
}

// A rectangle from its map form ("X", "Y", "Width", "Height", all numbers).
static std::optional<platform::Rect> rectFromProperty(const WindowProperties& map, std::string_view key)
{
    const WindowProperty* value = property(map, key);
    if (!value) return std::nullopt;
    const auto* bounds = std::get_if<WindowProperties>(&value->value);
    if (!bounds) return std::nullopt;
    const auto x = numberProperty(*bounds, "X"), y = numberProperty(*bounds, "Y");
    const auto width = numberProperty(*bounds, "Width"), height = numberProperty(*bounds, "Height");
    if (!x || !y || !width || !height) return std::nullopt;
    return platform::Rect{*x, *y, *width, *height};
}

// The entries of a window list that pass the inventory's filter, in list order.
static std::vector<WindowEntry> entriesOf(const std::optional<std::vector<WindowProperties>>& list, int32_t ownPid,
                                          SizeRule sizes = SizeRule::minimum)
{
    std::vector<WindowEntry> entries;
    if (!list) return entries;
    for (const WindowProperties& window : *list) {
        if (integerProperty<int64_t>(window, platform::kCGWindowLayer) != 0) continue;
        const auto id = integerProperty<uint32_t>(window, platform::kCGWindowNumber);
        if (!id) continue;
        const auto pid = integerProperty<int32_t>(window, platform::kCGWindowOwnerPID);
        if (!pid || *pid == ownPid) continue;
        const auto bounds = rectFromProperty(window, platform::kCGWindowBounds);
        if (!bounds) continue;
        // Written so that a width or height that is not a number also drops the window.
        if (sizes == SizeRule::minimum && (!(std::fabs(bounds->width) >= minimumListedWidth) ||
                                           !(std::fabs(bounds->height) >= minimumListedHeight)))
            continue;
        const auto alpha = numberProperty(window, platform::kCGWindowAlpha);
        if (alpha && *alpha < 0.05) continue;
        entries.push_back({*id, *pid, textProperty(window, platform::kCGWindowName),
                           textProperty(window, platform::kCGWindowOwnerName), *bounds});
    }
    return entries;
}

std::vector<WindowEntry> listWindows(SizeRule sizes)
{
    const auto list = platform::copyWindowInfo();
    return entriesOf(list, platform::processIdentifier(), sizes);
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
    for (WindowEntry& entry : entriesOf(platform::copyMinimizedWindowInfo(), platform::processIdentifier()))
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

// "windows" with "details": the on-screen windows, then the minimised ones, each also with its
// frame's origin, whether it has the keyboard focus and whether it is minimised.
static protocol::Reply windowDetails()
{
    const int32_t ownPid = platform::processIdentifier();
    const auto onScreen = entriesOf(platform::copyWindowInfo(), ownPid);
    const auto minimized = entriesOf(platform::copyMinimizedWindowInfo(), ownPid);
    const auto focused = platform::focusedWindowNumber();
    std::vector<protocol::ReplyMap> list;
    for (const auto* entries : {&onScreen, &minimized}) {
        for (const WindowEntry& entry : *entries) {
            if (entries == &minimized && std::any_of(onScreen.begin(), onScreen.end(),
                                                     [&](const WindowEntry& shown) { return shown.id == entry.id; }))
                continue;
            list.push_back({{"id", std::to_string(entry.id)},
                            {"title", entry.title},
                            {"app", entry.app},
                            {"x", wholePosition(entry.bounds.x)},
                            {"y", wholePosition(entry.bounds.y)},
                            {"w", wholePoints(entry.bounds.width)},
                            {"h", wholePoints(entry.bounds.height)},
                            {"focused", focused == entry.id},
                            {"minimized", entries == &minimized}});
        }
    }
    return protocol::ok(true, {{"windows", std::move(list)}});
}

protocol::Reply handleWindows(const protocol::Request& request)
{
    if (protocol::readBool(request, "details").value_or(false)) return windowDetails();
    std::vector<protocol::ReplyMap> list;
    for (const WindowEntry& entry : listWindows()) {
        list.push_back({{"id", std::to_string(entry.id)},
                        {"title", entry.title},
                        {"app", entry.app},
                        {"w", wholePoints(entry.bounds.width)},
                        {"h", wholePoints(entry.bounds.height)}});
    }
    return protocol::ok(true, {{"windows", std::move(list)}});
}

}  // namespace windows
