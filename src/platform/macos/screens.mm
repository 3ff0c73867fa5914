// The screens, in global top-left points. The displays and their frames come from Quartz
// Display Services, which ask the window server each time and so are current
// even though the agent runs no event loop; only the areas that the menu bar and the Dock take
// come from AppKit, whose screens are brought up to date first (see runloop.h).
#include "platform/screens.h"
#include "platform/macos/runloop.h"
#include "platform/macos/screen_rules.h"
#include "platform/macos/session.h"

#import <AppKit/AppKit.h>

#include <algorithm>

namespace platform {

struct Display {
    CGDirectDisplayID id = kCGNullDirectDisplay;
    Screen screen;
};

static Rect rectOf(NSRect rect)
{
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

// The display's id as AppKit files it under "NSScreenNumber" in the screen's device description.
static CGDirectDisplayID displayOf(NSScreen* screen)
{
    id number = screen.deviceDescription[@"NSScreenNumber"];
    return [number isKindOfClass:[NSNumber class]] ? [static_cast<NSNumber*>(number) unsignedIntValue]
                                                    : kCGNullDirectDisplay;
}

// The active displays, the main one (the one at the origin, with the menu bar) first as
// CGGetActiveDisplayList lists it; of a mirroring set only the display the others mirror.
static std::vector<Display> displays()
{
    uint32_t count = 0;
    if (CGGetActiveDisplayList(0, nullptr, &count) != kCGErrorSuccess || count == 0) return {};
    std::vector<CGDirectDisplayID> ids(count);
    if (CGGetActiveDisplayList(count, ids.data(), &count) != kCGErrorSuccess) return {};
    ids.resize(std::min<size_t>(count, ids.size()));
    if (ids.empty()) return {};

    macos::catchUp();
    NSArray<NSScreen*>* appKitScreens = [NSScreen screens];

    // CGDisplayBounds is in the seam's space already: global points, top-left origin, y down.
    std::vector<Display> result;
    for (CGDirectDisplayID id : ids) {
        if (CGDisplayMirrorsDisplay(id) != kCGNullDirectDisplay) continue;
        const CGRect bounds = CGDisplayBounds(id);
        const Rect frame{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
        Rect visible = frame;
        double scale = 1;
        for (NSScreen* screen in appKitScreens) {
            if (displayOf(screen) != id) continue;
            visible = macos::visibleArea(frame, rectOf(screen.frame), rectOf(screen.visibleFrame));
            scale = screen.backingScaleFactor;
        }
        result.push_back({id, {frame, visible, scale}});
    }
    return result;
}

std::vector<Screen> screens()
{
    if (macos::outsideLoginSession()) return {};
    @autoreleasepool {
        std::vector<Screen> result;
        for (const Display& display : displays()) result.push_back(display.screen);
        return result;
    }
}

std::vector<Rect> screenFrames()
{
    std::vector<Rect> frames;
    for (const Screen& screen : screens()) frames.push_back(screen.frame);
    return frames;
}

std::optional<Screen> mainScreen()
{
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        const std::vector<Display> all = displays();
        NSScreen* screen = [NSScreen mainScreen];
        if (!screen) return std::nullopt;
        const CGDirectDisplayID id = displayOf(screen);
        for (const Display& display : all)
            if (display.id == id) return display.screen;
        // A screen the display list does not hold: AppKit's frames, flipped about the height of
        // the screen at the origin (the first AppKit lists).
        NSScreen* first = [NSScreen screens].firstObject;
        const double mainHeight = first ? first.frame.size.height : screen.frame.size.height;
        return Screen{macos::fromBottomLeft(rectOf(screen.frame), mainHeight),
                      macos::fromBottomLeft(rectOf(screen.visibleFrame), mainHeight)};
    }
}

}  // namespace platform
