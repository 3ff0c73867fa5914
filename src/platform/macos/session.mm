#include "platform/macos/session.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <mutex>

namespace macos {

// CGSessionCopyCurrentDictionary answers NULL when the caller is not within a Quartz GUI
// session or the window server is disabled, and it does so without making a connection that
// would fail loudly.
const std::optional<std::string>& outsideLoginSession()
{
    static std::once_flag once;
    static std::optional<std::string> reason;
    std::call_once(once, [] {
        CFDictionaryRef session = CGSessionCopyCurrentDictionary();
        if (!session) {
            reason = "no GUI login session: deskhand runs outside a logged-in user's desktop (over SSH or as a "
                     "daemon), where no window server can be reached";
            return;
        }
        CFRelease(session);
    });
    return reason;
}

}  // namespace macos
