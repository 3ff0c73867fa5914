// The windows seam on macOS: each call finds the window's Accessibility element and hands it to
// the window rules.
#include "platform/windows.h"
#include "platform/macos/ax_layer.h"
#include "platform/macos/session.h"
#include "platform/macos/window_rules.h"

#import <Foundation/Foundation.h>

namespace platform {

// Outside a GUI login session there is no window server to ask: every call says so.
static std::optional<Failure> noSession()
{
    if (const auto& reason = macos::outsideLoginSession()) return failure(Fault::noDesktop, *reason);
    return std::nullopt;
}

Result<Rect> windowFrame(const Window& window)
{
    if (auto problem = noSession()) return *problem;
    @autoreleasepool {
        const macos::AXElementRef element = macos::windowElement(window.pid, window.id);
        if (!element) return failure(Fault::gone, "window " + std::to_string(window.id) + " does not answer");
        const auto frame = macos::elementFrame(*element);
        if (!frame) return failure(Fault::gone, "window " + std::to_string(window.id) + " does not answer");
        return *frame;
    }
}

FrameChange setFrame(const Window& window, const Rect& frame)
{
    if (noSession()) return FrameChange::refused;
    @autoreleasepool {
        macos::AXElementRef element = macos::windowElement(window.pid, window.id);
        if (!element) return FrameChange::gone;
        return macos::writeFrame(*element, frame);
    }
}

std::optional<Size> minimumFrameSize(const Window& window)
{
    if (noSession()) return std::nullopt;
    @autoreleasepool {
        const macos::AXElementRef element = macos::windowElement(window.pid, window.id);
        if (!element) return std::nullopt;
        return macos::minimumSize(*element);
    }
}

Status activateWindow(const Window& window)
{
    if (auto problem = noSession()) return *problem;
    @autoreleasepool {
        return macos::activate(window.pid, window.id);
    }
}

Status unminimiseWindow(const Window& window)
{
    if (auto problem = noSession()) return *problem;
    @autoreleasepool {
        if (!macos::applicationRunning(window.pid))
            return failure(Fault::gone, "the application of window " + std::to_string(window.id) + " is not running");
        if (macos::AXElementRef element = macos::windowElement(window.pid, window.id)) macos::unminimize(*element);
        return {};
    }
}

}  // namespace platform
