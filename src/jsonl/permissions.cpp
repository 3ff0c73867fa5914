/*
 * Replies with the accessibility and screen capture grants as two booleans, and the reply is ok
 * even when both are false.
 */
#include "jsonl/handle.h"
#include "protocol/reply.h"
#include "platform/accessibility.h"
#include "platform/capture.h"

namespace jsonl {

using namespace protocol;

Reply handlePermissions(const Request& request)
{
    const bool prompt = readBool(request, "prompt").value_or(false);
    const bool accessibility = platform::isProcessTrusted(prompt);
    bool screen = platform::preflightScreenCaptureAccess();
    // Only a failed preflight leads to a request, whose answer then replaces it.
    if (prompt && !screen) screen = platform::requestScreenCaptureAccess();
    return ok(true, {{"accessibility", accessibility}, {"screen", screen}});
}

}  // namespace jsonl
