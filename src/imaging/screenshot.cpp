#include "imaging/screenshot.h"

#include "imaging/blocking.h"
#include "imaging/capture.h"
#include "platform/capture.h"
#include "platform/screens.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace imaging {

using platform::Fault;
using platform::Rect;
using platform::Result;

std::vector<GlobalScreen> globalScreens()
{
    const std::vector<platform::Screen> screens = platform::screens();
    std::vector<GlobalScreen> result;
    if (screens.empty()) return result;
    for (const platform::Screen& screen : screens)
        result.push_back({screen.frame, screen.visibleFrame, screen.scale, result.empty()});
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

Result<std::vector<GlobalScreen>> listScreens()
{
    if (const platform::Status reachable = platform::desktopReachable(); !reachable) return reachable.error();
    return globalScreens();
}

static platform::Failure refused(std::string reason)
{
    return platform::failure(Fault::invalid, std::move(reason));
}

Result<Rect> screenshotArea(const AreaRequest& asked, const std::vector<GlobalScreen>& screens)
{
    if (screens.empty()) return refused("no screens");
    const auto &x = asked.x, &y = asked.y, &w = asked.w, &h = asked.h;
    const int given = (x ? 1 : 0) + (y ? 1 : 0) + (w ? 1 : 0) + (h ? 1 : 0);
    if (given == 0) {
        const int64_t index = asked.screen.value_or(0);
        if (index < 0 || index >= static_cast<int64_t>(screens.size())) return refused("no screen " + std::to_string(index));
        return wholePoints(screens[static_cast<size_t>(index)].frame);
    }
    if (given < 4) return refused("x, y, w and h go together");
    if (asked.screen) return refused("screen or a rectangle, not both");
    if (!std::isfinite(*x) || !std::isfinite(*y) || !(*w > 0) || !(*h > 0) || !std::isfinite(*w) || !std::isfinite(*h))
        return refused("empty rectangle");
    double left = screens.front().frame.x, top = screens.front().frame.y;
    double right = left + screens.front().frame.width, bottom = top + screens.front().frame.height;
    for (const GlobalScreen& s : screens) {
        left = std::min(left, s.frame.x), top = std::min(top, s.frame.y);
        right = std::max(right, s.frame.x + s.frame.width), bottom = std::max(bottom, s.frame.y + s.frame.height);
    }
    const Rect area = wholePoints({*x, *y, *w, *h});
    const double cutLeft = std::max(area.x, left), cutTop = std::max(area.y, top);
    const double cutRight = std::min(area.x + area.width, right), cutBottom = std::min(area.y + area.height, bottom);
    if (!(cutRight > cutLeft) || !(cutBottom > cutTop)) return refused("rectangle outside the screens");
    return Rect{cutLeft, cutTop, cutRight - cutLeft, cutBottom - cutTop};
}

Result<Screenshot> screenshot(const AreaRequest& asked, int64_t maxWidth, double quality)
{
    if (const platform::Status reachable = platform::desktopReachable(); !reachable) return reachable.error();
    const Result<Rect> area = screenshotArea(asked, globalScreens());
    if (!area) return area.error();
    const Rect frame = *area;
    const auto size = captureSize(frame.width, frame.height, maxWidth);
    if (!size) return refused("rectangle too large");
    auto image = blocking<std::optional<Result<platform::JpegImage>>>([frame, size = *size, quality] {
        return std::optional<Result<platform::JpegImage>>(platform::captureScreenJpeg(frame, size.width, size.height, quality));
    });
    // The reply says only that the capture failed, whatever the back end's detail.
    if (!image || !*image) return platform::failure(Fault::failed, "screen capture failed");
    return Screenshot{std::move(**image), frame};
}

}  // namespace imaging
