// The simulated desktop's window lists: what the desktop shows, with the focus marked on the
// window that has it.
#include "platform/sim/desktop.h"
#include "platform/windows.h"

namespace platform {

static Result<std::vector<Window>> marked(const std::optional<std::vector<Window>>& list, bool minimised)
{
    if (!list) return failure(Fault::noDesktop, "no X display");
    std::vector<Window> windows = *list;
    const auto focused = focusedWindow();
    for (Window& window : windows) {
        window.focused = focused == window.id;
        window.minimised = minimised;
    }
    return windows;
}

Result<std::vector<Window>> onScreenWindows()
{
    ++sim::desktop().windowListReads;
    return marked(sim::desktop().windowList, false);
}

Result<std::vector<Window>> minimisedWindows()
{
    return marked(sim::desktop().minimizedWindowList, true);
}

// Only a window on screen has the focus: a minimised one cannot hold it.
std::optional<uint32_t> focusedWindow()
{
    const auto& d = sim::desktop();
    if (!d.focusedWindow || !d.windowList) return std::nullopt;
    for (const Window& window : *d.windowList)
        if (window.id == *d.focusedWindow) return window.id;
    return std::nullopt;
}

}  // namespace platform
