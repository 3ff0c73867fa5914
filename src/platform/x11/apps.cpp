#include "platform/apps.h"
#include "platform/x11/connection.h"

#include <unistd.h>

namespace platform {

// X has no activation policy (the agent creates no windows); start-up opens the connection
// here instead, so the first request does not pay for it.
void setActivationPolicyProhibited()
{
    x11::connection();
}

int32_t processIdentifier()
{
    return static_cast<int32_t>(::getpid());
}

}  // namespace platform
