#include "imaging/screenshot.h"

#include "protocol/reply.h"
#include "imaging/blocking.h"
#include "imaging/capture.h"
#include "platform/capture.h"
#include "platform/screens.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace imaging {

using platform::Rect;

// Screen frames have y growing upwards from the primary screen's bottom edge.
static Rect toGlobal(const Rect& r, double primaryHeight)
{
    return {r.x, primaryHeight - (r.y + r.height), r.width, r.height};
}

// A coordinate as a reply integer: whole points are exact, anything else is held at the limits.
static int64_t replyInteger(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 0x1p62) return std::numeric_limits<int64_t>::max() / 2;
    if (value <= -0x1p62) return std::numeric_limits<int64_t>::min() / 2;
    return static_cast<int64_t>(std::llround(value));
}

static protocol::ReplyMap rectMembers(const Rect& r)
{
    return {{"x", replyInteger(r.x)}, {"y", replyInteger(r.y)}, {"w", replyInteger(r.width)}, {"h", replyInteger(r.height)}};
}

std::vector<GlobalScreen> globalScreens()
{
    const std::vector<platform::Screen> screens = platform::screens();
    std::vector<GlobalScreen> result;
    if (screens.empty()) return result;
    const double primaryHeight = screens.front().frame.height;
    for (const platform::Screen& screen : screens)
        result.push_back({toGlobal(screen.frame, primaryHeight), toGlobal(screen.visibleFrame, primaryHeight), screen.scale,
                          result.empty()});
    std::stable_sort(result.begin() + 1, result.end(), [](const GlobalScreen& a, const GlobalScreen& b) {
        return a.frame.x != b.frame.x ? a.frame.x < b.frame.x : a.frame.y < b.frame.y;
    });
    return result;
}

Rect wholePoints(const Rect& area)
{
    const double left = std::floor(area.x), top = std::floor(area.y);
    return {left, top, std::ceil(area.x + area.width) - left, std::ceil(area.y + area.height) - top};
}

std::variant<Rect, std::string> screenshotArea(const protocol::Request& request, const std::vector<GlobalScreen>& screens)
{
    if (screens.empty()) return std::string("no screens");
    const auto x = protocol::readDouble(request, "x"), y = protocol::readDouble(request, "y");
    const auto w = protocol::readDouble(request, "w"), h = protocol::readDouble(request, "h");
    const auto screen = protocol::readInteger(request, "screen");
    const int given = (x ? 1 : 0) + (y ? 1 : 0) + (w ? 1 : 0) + (h ? 1 : 0);
    if (given == 0) {
        const int64_t index = screen.value_or(0);
        if (index < 0 || index >= static_cast<int64_t>(screens.size())) return "no screen " + std::to_string(index);
        return wholePoints(screens[static_cast<size_t>(index)].frame);
    }
    if (given < 4) return std::string("x, y, w and h go together");
    if (screen) return std::string("screen or a rectangle, not both");
    if (!std::isfinite(*x) || !std::isfinite(*y) || !(*w > 0) || !(*h > 0) || !std::isfinite(*w) || !std::isfinite(*h))
        return std::string("empty rectangle");
    double left = screens.front().frame.x, top = screens.front().frame.y;
    double right = left + screens.front().frame.width, bottom = top + screens.front().frame.height;
    for (const GlobalScreen& s : screens) {
        left = std::min(left, s.frame.x), top = std::min(top, s.frame.y);
        right = std::max(right, s.frame.x + s.frame.width), bottom = std::max(bottom, s.frame.y + s.frame.height);
    }
    const Rect asked = wholePoints({*x, *y, *w, *h});
    const double cutLeft = std::max(asked.x, left), cutTop = std::max(asked.y, top);
    const double cutRight = std::min(asked.x + asked.width, right), cutBottom = std::min(asked.y + asked.height, bottom);
    if (!(cutRight > cutLeft) || !(cutBottom > cutTop)) return std::string("rectangle outside the screens");
    return Rect{cutLeft, cutTop, cutRight - cutLeft, cutBottom - cutTop};
}

protocol::Reply handleScreens(const protocol::Request&)
{
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    std::vector<protocol::ReplyMap> list;
    for (const GlobalScreen& screen : globalScreens()) {
        protocol::ReplyMap entry = rectMembers(screen.frame);
        entry.emplace_back("visible", rectMembers(screen.visible));
        entry.emplace_back("primary", screen.primary);
        entry.emplace_back("scale", replyInteger(screen.scale));
        list.push_back(std::move(entry));
    }
    return protocol::ok(true, {{"screens", std::move(list)}});
}

protocol::Reply handleScreenshot(const protocol::Request& request)
{
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    auto area = screenshotArea(request, globalScreens());
    if (auto* reason = std::get_if<std::string>(&area)) return protocol::failure(std::move(*reason));
    const Rect frame = std::get<Rect>(area);
    const int64_t maxWidth = protocol::readInteger(request, "maxWidth").value_or(1280);
    const double quality = static_cast<double>(protocol::readInteger(request, "quality").value_or(62)) / 100.0;
    const auto size = captureSize(frame.width, frame.height, maxWidth);
    if (!size) return protocol::failure("rectangle too large");
    auto image = blocking<std::optional<platform::JpegImage>>(
        [frame, size = *size, quality] { return platform::captureScreenJpeg(frame, size.width, size.height, quality); });
    if (!image) return protocol::failure("screen capture failed");
    return protocol::ok(true, {{"jpg", protocol::Base64{std::move(image->bytes)}},
                              {"w", int64_t{image->width}},
                              {"h", int64_t{image->height}},
                              {"frame", rectMembers(frame)}});
}

}  // namespace imaging
