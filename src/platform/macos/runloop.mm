#include "platform/macos/runloop.h"

#import <Foundation/Foundation.h>

namespace macos {

// NSRunningApplication and NSWorkspace keep their time-varying properties until the next turn
// of the main run loop in a common mode (Apple's NSRunningApplication overview), and NSScreen
// learns of display and Dock changes through the same loop. The default mode is a common mode.
// A bounded number of sources, so a stream of them cannot hold a request.
void catchUp()
{
    if (![NSThread isMainThread]) return;
    @autoreleasepool {
        for (int handled = 0; handled < 64; ++handled)
            if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true) != kCFRunLoopRunHandledSource) break;
    }
}

}  // namespace macos
