// The two permissions: Accessibility (posting events, controlling other applications' windows)
// and Screen Recording (capturing windows). Both are granted to the application that started
// the agent, through System Settings.
#include "platform/capture.h"
#include "platform/windows.h"

#import <ApplicationServices/ApplicationServices.h>
#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

namespace platform {

bool mayControlWindows(bool prompt)
{
    @autoreleasepool {
        NSDictionary* options = @{(__bridge NSString*)kAXTrustedCheckOptionPrompt : prompt ? @YES : @NO};
        return AXIsProcessTrustedWithOptions((__bridge CFDictionaryRef)options);
    }
}

bool preflightScreenCaptureAccess()
{
    @autoreleasepool {
        return CGPreflightScreenCaptureAccess();
    }
}

bool requestScreenCaptureAccess()
{
    @autoreleasepool {
        return CGRequestScreenCaptureAccess();
    }
}

}  // namespace platform
