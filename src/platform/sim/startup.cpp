#include "platform/startup.h"

namespace platform {

// The simulated desktop is there from the start.
void startDesktop() {}

}  // namespace platform
