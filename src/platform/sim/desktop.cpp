#include "platform/sim/desktop.h"

namespace sim {

Desktop& desktop()
{
    static Desktop state;
    return state;
}

void reset()
{
    desktop() = Desktop{};
}

}  // namespace sim
