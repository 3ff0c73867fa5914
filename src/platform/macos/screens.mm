// The screens as AppKit reports them, in the bottom-left-origin space of their frames.
#include "platform/screens.h"

#import <AppKit/AppKit.h>

namespace platform {

static Rect rectOf(NSRect rect)
{
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

static Screen screenOf(NSScreen* screen)
{
    return {rectOf(screen.frame), rectOf(screen.visibleFrame)};
}

std::vector<Screen> screens()
{
    @autoreleasepool {
        std::vector<Screen> result;
        for (NSScreen* screen in [NSScreen screens]) result.push_back(screenOf(screen));
        return result;
    }
}

std::optional<Screen> mainScreen()
{
    @autoreleasepool {
        NSScreen* screen = [NSScreen mainScreen];
        if (!screen) return std::nullopt;
        return screenOf(screen);
    }
}

}  // namespace platform
