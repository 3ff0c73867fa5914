/*
 * Answers questions about screens and reachability with copies of what the simulated desktop
 * holds, so changing a result never changes the desktop.
 */
#include "platform/screens.h"
#include "platform/sim/desktop.h"

namespace platform {

std::vector<Screen> screens()
{
    return sim::desktop().screens;
}

std::vector<Rect> screenFrames()
{
    std::vector<Rect> frames;
    for (const Screen& screen : sim::desktop().screens) frames.push_back(screen.frame);
    return frames;
}

std::optional<Screen> mainScreen()
{
    const auto& d = sim::desktop();
    // The main screen is an index: with two screens, 0 and 1 are found and 2 gives nothing.
    if (!d.mainScreen || *d.mainScreen >= d.screens.size()) return std::nullopt;
    return d.screens[*d.mainScreen];
}

Status desktopReachable()
{
    const auto& reason = sim::desktop().unavailable;
    if (reason) return failure(Fault::noDesktop, *reason);
    return {};
}

std::string desktopAdvice()
{
    return sim::desktop().advice;
}

}  // namespace platform
