#include "channel/handle.h"
#include "channel/reply.h"
#include "platform/accessibility.h"
#include "platform/capture.h"

namespace channel {

Reply handlePermissions(const Request& request)
{
    const bool prompt = readBool(request, "prompt").value_or(false);
    const bool accessibility = platform::isProcessTrusted(prompt);
    bool screen = platform::preflightScreenCaptureAccess();
    if (prompt && !screen) screen = platform::requestScreenCaptureAccess();
    return ok(true, {{"accessibility", accessibility}, {"screen", screen}});
}

}  // namespace channel
