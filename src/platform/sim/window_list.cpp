#include "platform/sim/desktop.h"
#include "platform/window_list.h"

namespace platform {

std::optional<std::vector<WindowProperties>> copyWindowInfo()
{
    ++sim::desktop().windowListReads;
    return sim::desktop().windowList;
}

}  // namespace platform
