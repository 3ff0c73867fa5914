#include "windows/permissions.h"

#include "platform/capture.h"
#include "platform/windows.h"

namespace windows {

Permissions permissions(bool prompt)
{
    Permissions granted;
    granted.control = platform::mayControlWindows(prompt);
    granted.capture = platform::preflightScreenCaptureAccess();
    if (prompt && !granted.capture) granted.capture = platform::requestScreenCaptureAccess();
    return granted;
}

}  // namespace windows
