// Screen-level services on macOS: whether there is a display, a screen image through
// ScreenCaptureKit's display filter, the focused window, minimised windows, keys by the
// platform's own names, and the pause between paced events.
#include "platform/capture.h"
#include "platform/events.h"
#include "platform/macos/pixels.h"
#include "platform/screens.h"
#include "platform/window_list.h"

#import <AppKit/AppKit.h>
#import <ApplicationServices/ApplicationServices.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <chrono>
#include <thread>

// Not part of the documented interface: the window-server number of a window element.
extern "C" AXError _AXUIElementGetWindow(AXUIElementRef element, CGWindowID* window);

namespace platform {

std::optional<std::string> displayUnavailable()
{
    @autoreleasepool {
        if ([NSScreen screens].count == 0) return std::string("no display");
        return std::nullopt;
    }
}

// The display whose frame (global display coordinates, points) holds the area's centre, with its
// frame; the first display when none does.
static SCDisplay* displayUnder(SCShareableContent* content, const Rect& area)
{
    const double x = area.x + area.width / 2, y = area.y + area.height / 2;
    for (SCDisplay* display in content.displays) {
        const CGRect f = display.frame;
        if (x >= f.origin.x && x < f.origin.x + f.size.width && y >= f.origin.y && y < f.origin.y + f.size.height)
            return display;
    }
    return content.displays.count ? [content.displays objectAtIndex:0] : nil;
}

std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height)
{
    if (width < 1 || height < 1) return std::nullopt;
    @autoreleasepool {
        dispatch_semaphore_t listed = dispatch_semaphore_create(0);
        __block SCShareableContent* shareable = nil;
        [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                                   onScreenWindowsOnly:YES
                                                     completionHandler:^(SCShareableContent* content, NSError* error) {
                                                         if (content && !error) shareable = content;
                                                         dispatch_semaphore_signal(listed);
                                                     }];
        dispatch_semaphore_wait(listed, DISPATCH_TIME_FOREVER);
        if (!shareable) return std::nullopt;
        SCDisplay* display = displayUnder(shareable, area);
        if (!display) return std::nullopt;

        // Everything the display shows: every application's windows, menus, the Dock and the desktop.
        SCContentFilter* filter = [[SCContentFilter alloc] initWithDisplay:display excludingWindows:@[]];
        SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
        // The source rectangle is in points relative to the display's top-left corner.
        configuration.sourceRect = CGRectMake(area.x - display.frame.origin.x, area.y - display.frame.origin.y,
                                              area.width, area.height);
        configuration.width = static_cast<size_t>(width);
        configuration.height = static_cast<size_t>(height);
        configuration.showsCursor = YES;

        dispatch_semaphore_t done = dispatch_semaphore_create(0);
        __block CGImageRef captured = nullptr;
        [SCScreenshotManager captureImageWithFilter:filter
                                      configuration:configuration
                                  completionHandler:^(CGImageRef image, NSError* error) {
                                      if (image && !error) captured = CGImageRetain(image);
                                      dispatch_semaphore_signal(done);
                                  }];
        dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
        if (!captured) return std::nullopt;
        std::optional<Image> pixels = macos::pixelsOf(captured);
        CGImageRelease(captured);
        return pixels;
    }
}

// The window list alone cannot tell a minimised window from one on another Space or of a hidden
// application: that takes the accessibility "AXMinimized" attribute of each application's
// windows. Not done yet: no minimised window is listed.
std::optional<std::vector<WindowProperties>> copyMinimizedWindowInfo()
{
    return std::vector<WindowProperties>{};
}

std::optional<uint32_t> focusedWindowNumber()
{
    @autoreleasepool {
        NSRunningApplication* front = [NSWorkspace sharedWorkspace].frontmostApplication;
        if (!front) return std::nullopt;
        AXUIElementRef application = AXUIElementCreateApplication(front.processIdentifier);
        if (!application) return std::nullopt;
        CFTypeRef window = nullptr;
        const AXError error = AXUIElementCopyAttributeValue(application, kAXFocusedWindowAttribute, &window);
        CFRelease(application);
        if (error != kAXErrorSuccess || !window) return std::nullopt;
        CGWindowID number = 0;
        const bool found = CFGetTypeID(window) == AXUIElementGetTypeID() &&
                           _AXUIElementGetWindow(static_cast<AXUIElementRef>(window), &number) == kAXErrorSuccess;
        CFRelease(window);
        if (!found) return std::nullopt;
        return number;
    }
}

// The agent's key names cover the keyboard; there are no further names on this platform.
std::optional<NamedKey> keyNamed(std::string_view)
{
    return std::nullopt;
}

// A platform key's code is its virtual key code.
EventRef createNamedKeyEvent(EventSource* source, uint32_t code, bool keyDown)
{
    if (code > 0xFFFF) return nullptr;
    return createKeyboardEvent(source, static_cast<uint16_t>(code), keyDown);
}

void sleepFor(double seconds)
{
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
