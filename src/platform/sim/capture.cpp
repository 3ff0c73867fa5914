#include "platform/capture.h"
#include "platform/sim/desktop.h"

namespace platform {

std::optional<std::vector<ShareableWindow>> shareableWindows()
{
    return sim::desktop().shareable;
}

bool preflightScreenCaptureAccess()
{
    sim::desktop().permissionCalls.push_back("preflight");
    return sim::desktop().screenCapture;
}

bool requestScreenCaptureAccess()
{
    auto& d = sim::desktop();
    d.permissionCalls.push_back("request");
    d.screenCapture = d.screenCaptureAfterRequest;
    return d.screenCapture;
}

}  // namespace platform
