// The agent's start on macOS: a process that never owns a window, never appears in the Dock and
// is never activated.
#include "platform/startup.h"
#include "platform/macos/session.h"

#import <AppKit/AppKit.h>

namespace platform {

// Outside a GUI login session the application object is never made: making it would try to
// register with a window server that is not there.
void startDesktop()
{
    if (macos::outsideLoginSession()) return;
    @autoreleasepool {
        [[NSApplication sharedApplication] setActivationPolicy:NSApplicationActivationPolicyProhibited];
    }
}

}  // namespace platform
