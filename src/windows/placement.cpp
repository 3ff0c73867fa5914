#include "windows/placement.h"

#include "platform/screens.h"
#include "platform/windows.h"

#include <algorithm>
#include <string>

namespace windows {

std::optional<platform::Rect> SavedFrames::find(uint32_t id) const
{
    const auto found = frames_.find(id);
    if (found == frames_.end()) return std::nullopt;
    return found->second;
}

bool SavedFrames::keep(uint32_t id, const platform::Rect& frame)
{
    return frames_.try_emplace(id, frame).second;
}

void SavedFrames::forget(uint32_t id)
{
    frames_.erase(id);
}

void SavedFrames::clear()
{
    frames_.clear();
}

bool SavedFrames::empty() const
{
    return frames_.empty();
}

SavedFrames& savedFrames()
{
    static SavedFrames frames;
    return frames;
}

// The area both rectangles cover, each taken with its edges in order; 0 when they do not meet.
static double overlapArea(const platform::Rect& a, const platform::Rect& b)
{
    const double aLeft = std::min(a.x, a.x + a.width), aRight = std::max(a.x, a.x + a.width);
    const double aTop = std::min(a.y, a.y + a.height), aBottom = std::max(a.y, a.y + a.height);
    const double bLeft = std::min(b.x, b.x + b.width), bRight = std::max(b.x, b.x + b.width);
    const double bTop = std::min(b.y, b.y + b.height), bBottom = std::max(b.y, b.y + b.height);
    const double width = std::min(aRight, bRight) - std::max(aLeft, bLeft);
    const double height = std::min(aBottom, bBottom) - std::max(aTop, bTop);
    // Written so that a NaN edge also counts as no overlap.
    if (!(width > 0) || !(height > 0)) return 0;
    return width * height;
}

std::optional<platform::Rect> visibleArea(const platform::Rect& containing)
{
    const std::vector<platform::Screen> screens = platform::screens();
    std::optional<platform::Screen> candidate = platform::mainScreen();
    if (!candidate && !screens.empty()) candidate = screens.front();
    double best = -1.0;
    for (const platform::Screen& screen : screens) {
        const double area = overlapArea(screen.frame, containing);
        if (area > best) {
            best = area;
            candidate = screen;
        }
    }
    if (!candidate) return std::nullopt;
    return candidate->visibleFrame;
}

platform::Rect fitFrame(const platform::Rect& area, double aspect)
{
    double height = area.height;
    double width = height * aspect;
    if (width > area.width) {
        width = area.width;
        height = width / aspect;
    }
    return {area.x + (area.width - width) * 0.5, area.y + (area.height - height) * 0.5, width, height};
}

bool fitsMinimum(const platform::Rect& frame, const std::optional<platform::Size>& windowMinimum)
{
    // Written so that a NaN size fits nothing.
    if (!(frame.width >= minimumListedWidth) || !(frame.height >= minimumListedHeight)) return false;
    return !windowMinimum || (frame.width >= windowMinimum->width && frame.height >= windowMinimum->height);
}

platform::Window windowOf(const WindowEntry& entry)
{
    platform::Window window;
    window.id = entry.id;
    window.pid = entry.pid;
    window.title = entry.title;
    window.app = entry.app;
    window.frame = entry.bounds;
    window.focused = entry.focused;
    window.minimised = entry.minimised;
    return window;
}

platform::Status activate(const WindowEntry& entry)
{
    return platform::activateWindow(windowOf(entry));
}

// Whether a frame write changed the window: where the desktop put it is its business.
static bool landed(platform::FrameChange change)
{
    return change == platform::FrameChange::done || change == platform::FrameChange::moved;
}

static platform::Failure noWindow(std::string_view id)
{
    return platform::failure(platform::Fault::gone, "no window " + std::string(id));
}

platform::Status activateOrUnminimise(std::string_view id)
{
    if (auto reason = platform::displayUnavailable()) return platform::failure(platform::Fault::noDesktop, std::move(*reason));
    auto entry = findWindow(id);
    const bool minimized = !entry;
    if (!entry) entry = findMinimizedWindow(id);
    if (!entry) return noWindow(id);
    if (const platform::Status activated = activate(*entry); !activated) {
        if (activated.error().code != platform::Fault::gone) return activated;
        return platform::failure(platform::Fault::gone, "the application of window " + std::string(id) + " is not running");
    }
    if (minimized && !findWindow(id))
        return platform::failure(platform::Fault::refused, "window " + std::string(id) + " stayed minimized");
    return {};
}

platform::Status fit(std::string_view id, double aspect)
{
    const auto entry = findWindow(id);
    if (!entry) return noWindow(id);
    if (!(aspect > 0)) return platform::failure(platform::Fault::invalid, "aspect must be positive");
    const platform::Window window = windowOf(*entry);
    const auto frame = platform::windowFrame(window);
    if (!frame) return frame.error();
    const auto area = visibleArea(*frame);
    if (!area) return platform::failure(platform::Fault::unsupported, "no screen");
    const platform::Rect target = fitFrame(*area, aspect);
    if (!fitsMinimum(target, platform::minimumFrameSize(window)))
        return platform::failure(platform::Fault::invalid, "the screen has no room for window " + std::string(id));
    // The frame from before the first fit is kept until a restore. A fit that changed nothing
    // keeps nothing: "restore" then answers as for a window never fitted.
    const bool first = savedFrames().keep(entry->id, *frame);
    const platform::FrameChange change = platform::setFrame(window, target);
    if (landed(change)) return {};
    if (first) savedFrames().forget(entry->id);
    return platform::failure(change == platform::FrameChange::gone ? platform::Fault::gone : platform::Fault::refused,
                             "window " + std::string(id) + " kept its frame");
}

platform::Status restore(std::string_view id)
{
    // A window may have shrunk below the inventory's minimum size since its frame was saved (its
    // application or the user resized it); it is still found, so that it can be restored.
    const auto number = parseWindowId(id);
    const bool held = number && savedFrames().find(*number);
    const auto entry = findWindow(id, held ? SizeRule::any : SizeRule::minimum);
    if (!entry) return noWindow(id);
    const auto saved = savedFrames().find(entry->id);
    if (!saved) return platform::failure(platform::Fault::gone, "window " + std::string(id) + " was never fitted");
    // A restore that could write nothing keeps the frame, so the window can still be restored.
    const platform::FrameChange change = platform::setFrame(windowOf(*entry), *saved);
    if (!landed(change))
        return platform::failure(change == platform::FrameChange::gone ? platform::Fault::gone : platform::Fault::refused,
                                 "window " + std::string(id) + " kept its frame");
    savedFrames().forget(entry->id);
    return {};
}

}  // namespace windows
