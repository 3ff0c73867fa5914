// The simulated desktop's window control: a small working desktop. Activating a window brings it
// to the front and gives it the focus (a minimised one comes back on screen first); a frame
// write lands unless the window refuses it, and a window kept at its minimum size answers moved.
#include "platform/sim/desktop.h"
#include "platform/windows.h"

#include <algorithm>
#include <string>

namespace platform {

// Whether the application of the process runs and lets its windows be read and changed.
static bool answers(int32_t pid)
{
    const auto& apps = sim::desktop().applications;
    const auto found = apps.find(pid);
    return found != apps.end() && found->second.running && found->second.trusted && sim::desktop().trusted;
}

static bool running(int32_t pid)
{
    const auto& apps = sim::desktop().applications;
    const auto found = apps.find(pid);
    return found != apps.end() && found->second.running;
}

// The window as the desktop holds it, on screen or minimised; null when it is in neither list.
static Window* held(const Window& window)
{
    auto& d = sim::desktop();
    for (auto* list : {&d.windowList, &d.minimizedWindowList}) {
        if (!*list) continue;
        for (Window& listed : **list)
            if (listed.id == window.id && listed.pid == window.pid) return &listed;
    }
    return nullptr;
}

// Takes one from a counter of injected refusals; true when this request must fail.
static bool takeOne(int& count)
{
    if (count <= 0) return false;
    --count;
    return true;
}

Result<Rect> windowFrame(const Window& window)
{
    auto& d = sim::desktop();
    d.windowRequests.push_back("frame " + std::to_string(window.id));
    const Window* listed = held(window);
    if (!listed || !answers(window.pid) || takeOne(d.windowRules[window.id].unreadableFrames))
        return failure(Fault::gone, "window " + std::to_string(window.id) + " cannot be read");
    return listed->frame;
}

FrameChange setFrame(const Window& window, const Rect& frame)
{
    auto& d = sim::desktop();
    d.windowRequests.push_back("setFrame " + std::to_string(window.id));
    Window* listed = held(window);
    if (!listed || !answers(window.pid)) return FrameChange::gone;
    sim::WindowRules& rules = d.windowRules[window.id];
    if (takeOne(rules.refuseChanges)) return FrameChange::refused;
    Rect placed = frame;
    if (rules.minimumSize) {
        placed.width = std::max(placed.width, rules.minimumSize->width);
        placed.height = std::max(placed.height, rules.minimumSize->height);
    }
    listed->frame = placed;
    const bool exact = placed.x == frame.x && placed.y == frame.y && placed.width == frame.width &&
                       placed.height == frame.height;
    return exact ? FrameChange::done : FrameChange::moved;
}

std::optional<Size> minimumFrameSize(const Window& window)
{
    if (!held(window) || !answers(window.pid)) return std::nullopt;
    const auto rules = sim::desktop().windowRules.find(window.id);
    if (rules == sim::desktop().windowRules.end()) return std::nullopt;
    return rules->second.minimumSize;
}

// Back on screen in front: the minimised list gives the window up to the list of shown ones.
static void bringBack(const Window& window)
{
    auto& d = sim::desktop();
    if (!d.minimizedWindowList || !d.windowList) return;
    auto& hidden = *d.minimizedWindowList;
    const auto found = std::find_if(hidden.begin(), hidden.end(), [&](const Window& w) { return w.id == window.id; });
    if (found == hidden.end()) return;
    d.windowList->insert(d.windowList->begin(), std::move(*found));
    hidden.erase(found);
}

Status activateWindow(const Window& window)
{
    auto& d = sim::desktop();
    if (!running(window.pid)) return failure(Fault::gone, "the application of window " + std::to_string(window.id) + " is not running");
    d.windowRequests.push_back("activate " + std::to_string(window.id));
    d.activated.push_back(window.pid);
    // An application that hides its windows is brought forward without them.
    if (!answers(window.pid) || !held(window)) return {};
    bringBack(window);
    if (d.windowList) {
        auto& shown = *d.windowList;
        const auto found = std::find_if(shown.begin(), shown.end(), [&](const Window& w) { return w.id == window.id; });
        if (found != shown.end()) std::rotate(shown.begin(), found, std::next(found));
    }
    d.focusedWindow = window.id;
    return {};
}

Status unminimiseWindow(const Window& window)
{
    auto& d = sim::desktop();
    if (!running(window.pid)) return failure(Fault::gone, "the application of window " + std::to_string(window.id) + " is not running");
    d.windowRequests.push_back("unminimise " + std::to_string(window.id));
    if (answers(window.pid)) bringBack(window);
    return {};
}

bool mayControlWindows(bool prompt)
{
    sim::desktop().permissionCalls.push_back(prompt ? "mayControlWindows(true)" : "mayControlWindows(false)");
    return sim::desktop().trusted;
}

}  // namespace platform
