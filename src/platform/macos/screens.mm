// The screens, in the bottom-left-origin space of their frames. The displays and their frames
// come from Quartz Display Services, which ask the window server each time and so are current
// even though the agent runs no event loop; only the areas that the menu bar and the Dock take
// come from AppKit, whose screens are brought up to date first (see runloop.h).
#include "platform/screens.h"
#include "platform/macos/runloop.h"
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

// The frame minus what the menu bar and the Dock take from its edges, those margins read from
// AppKit's frame and visible frame of the same display.
static Rect withoutMargins(const Rect& frame, NSRect appKitFrame, NSRect appKitVisible)
{
    const double left = std::max(0.0, NSMinX(appKitVisible) - NSMinX(appKitFrame));
    const double bottom = std::max(0.0, NSMinY(appKitVisible) - NSMinY(appKitFrame));
    const double right = std::max(0.0, NSMaxX(appKitFrame) - NSMaxX(appKitVisible));
    const double top = std::max(0.0, NSMaxY(appKitFrame) - NSMaxY(appKitVisible));
    return {frame.x + left, frame.y + bottom, std::max(0.0, frame.width - left - right),
            std::max(0.0, frame.height - bottom - top)};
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

    // CGDisplayBounds is in the global display space (top-left origin, y down); the flip about the
    // main display's height gives the screen space of the seam.
    const double mainHeight = CGDisplayBounds(ids.front()).size.height;
    std::vector<Display> result;
    for (CGDirectDisplayID id : ids) {
        if (CGDisplayMirrorsDisplay(id) != kCGNullDirectDisplay) continue;
        const CGRect bounds = CGDisplayBounds(id);
        const Rect frame{bounds.origin.x, mainHeight - (bounds.origin.y + bounds.size.height), bounds.size.width,
                         bounds.size.height};
        Rect visible = frame;
        double scale = 1;
        for (NSScreen* screen in appKitScreens) {
            if (displayOf(screen) != id) continue;
            visible = withoutMargins(frame, screen.frame, screen.visibleFrame);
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
        return Screen{rectOf(screen.frame), rectOf(screen.visibleFrame)};
    }
}

}  // namespace platform
