#include "windows/placement.h"

#include "protocol/reply.h"
#include "platform/accessibility.h"
#include "platform/apps.h"
#include "platform/screens.h"
#include "windows/accessibility.h"

#include <algorithm>

namespace windows {

std::map<uint32_t, platform::Rect> savedFrames;

// A screen rectangle (origin bottom-left of the primary screen, y up) in global display
// coordinates (origin top-left of the primary screen, y down).
static platform::Rect toGlobal(const platform::Rect& screen, double primaryHeight)
{
    return {screen.x, primaryHeight - (screen.y + screen.height), screen.width, screen.height};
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

// The entry's id text, parsed and looked up; nothing when absent, not text or not on screen.
static std::optional<WindowEntry> requestedWindow(const protocol::Request& request)
{
    const auto id = protocol::readText(request, "id");
    if (!id) return std::nullopt;
    return findWindow(*id);
}

std::optional<platform::Rect> visibleArea(const platform::Rect& containing)
{
    const std::vector<platform::Screen> screens = platform::screens();
    const double primaryHeight = screens.empty() ? 0 : screens.front().frame.height;
    std::optional<platform::Screen> candidate = platform::mainScreen();
    if (!candidate && !screens.empty()) candidate = screens.front();
    double best = -1.0;
    for (const platform::Screen& screen : screens) {
        const double area = overlapArea(toGlobal(screen.frame, primaryHeight), containing);
        if (area > best) {
            best = area;
            candidate = screen;
        }
    }
    if (!candidate) return std::nullopt;
    return toGlobal(candidate->visibleFrame, primaryHeight);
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

bool activate(const WindowEntry& entry)
{
    if (!platform::isRunningApplication(entry.pid)) return false;
    if (platform::AXElementRef application = platform::AXUIElementCreateApplication(entry.pid))
        platform::setFrontmost(*application);
    platform::activateApplication(entry.pid);
    platform::AXElementRef window = axWindow(entry);
    if (!window) return true;
    platform::raise(*window);
    platform::unminimize(*window);
    return true;
}

// "activate" with "unminimize": the id may also name a minimised window of the detailed list,
// which comes back on screen; the reply holds only once the window is listed on screen again.
static protocol::Reply activateOrUnminimize(const protocol::Request& request)
{
    const auto id = protocol::readText(request, "id");
    if (!id) return protocol::failure("id is required");
    if (auto reason = platform::displayUnavailable()) return protocol::failure(std::move(*reason));
    auto entry = findWindow(*id);
    const bool minimized = !entry;
    if (!entry) entry = findMinimizedWindow(*id);
    if (!entry) return protocol::failure("no window " + *id);
    if (!activate(*entry)) return protocol::failure("the application of window " + *id + " is not running");
    if (minimized && !findWindow(*id)) return protocol::failure("window " + *id + " stayed minimized");
    return protocol::ok();
}

protocol::Reply handleActivate(const protocol::Request& request)
{
    if (protocol::readBool(request, "unminimize").value_or(false)) return activateOrUnminimize(request);
    const auto entry = requestedWindow(request);
    if (!entry) return protocol::ok(false);
    return protocol::ok(activate(*entry));
}

protocol::Reply handleFit(const protocol::Request& request)
{
    const auto entry = requestedWindow(request);
    if (!entry) return protocol::ok(false);
    const auto aspect = protocol::readDouble(request, "aspect");
    if (!aspect || !(*aspect > 0)) return protocol::ok(false);
    platform::AXElementRef window = axWindow(*entry);
    if (!window) return protocol::ok(false);
    const auto frame = axFrame(*window);
    if (!frame) return protocol::ok(false);
    const auto area = visibleArea(*frame);
    if (!area) return protocol::ok(false);
    const platform::Rect target = fitFrame(*area, *aspect);
    if (!fitsMinimum(target, platform::minimumSize(*window))) return protocol::ok(false);
    // The frame from before the first fit is kept until a restore. A fit that changed nothing
    // keeps nothing: "restore" then answers as for a window never fitted.
    const bool first = savedFrames.try_emplace(entry->id, *frame).second;
    const bool written = axSetFrame(*window, target);
    if (!written && first) savedFrames.erase(entry->id);
    return protocol::ok(written);
}

protocol::Reply handleRestore(const protocol::Request& request)
{
    // A window may have shrunk below the inventory's minimum size since its frame was saved (its
    // application or the user resized it); it is still found, so that it can be restored.
    const auto id = protocol::readText(request, "id");
    if (!id) return protocol::ok(false);
    const auto number = parseWindowId(*id);
    const bool held = number && savedFrames.count(*number);
    const auto entry = findWindow(*id, held ? SizeRule::any : SizeRule::minimum);
    if (!entry) return protocol::ok(false);
    const auto saved = savedFrames.find(entry->id);
    if (saved == savedFrames.end()) return protocol::ok(false);
    platform::AXElementRef window = axWindow(*entry);
    if (!window) return protocol::ok(false);
    // A restore that could write nothing keeps the frame, so the window can still be restored.
    const bool written = axSetFrame(*window, saved->second);
    if (written) savedFrames.erase(saved);
    return protocol::ok(written);
}

}  // namespace windows
