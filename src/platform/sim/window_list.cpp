#include "platform/sim/desktop.h"
#include "platform/window_list.h"

namespace platform {

std::optional<std::vector<WindowProperties>> copyWindowInfo()
{
    ++sim::desktop().windowListReads;
    return sim::desktop().windowList;
}

std::optional<std::vector<WindowProperties>> copyMinimizedWindowInfo()
{
    return sim::desktop().minimizedWindowList;
}

std::optional<uint32_t> focusedWindowNumber()
{
    return sim::desktop().focusedWindow;
}

}  // namespace platform
