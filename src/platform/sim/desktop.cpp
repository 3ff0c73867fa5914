#include "platform/sim/desktop.h"

#include "platform/sim/elements.h"

namespace sim {

Desktop& desktop()
{
    static Desktop state;
    return state;
}

void reset()
{
    desktop() = Desktop{};
    resetElements();
}

}  // namespace sim
