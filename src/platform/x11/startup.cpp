// The agent's start on X: there is no activation policy (the agent maps no windows); the
// connection is opened and every window redirected through Composite at once, so that the
// first request pays for neither and covered windows have drawn themselves off screen by then.
#include "platform/startup.h"

#include "platform/x11/imaging_start.h"
#include "platform/x11/session.h"

namespace platform {

void startDesktop()
{
    x11::connection();
    x11::startImaging();
}

}  // namespace platform
