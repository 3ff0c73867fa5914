// Screen-level services on macOS: whether there is a display, a screen image through
// ScreenCaptureKit's display filters (one per display the rectangle touches, put together), and
// the pause between paced events.
#include "platform/capture.h"
#include "platform/input.h"
#include "platform/macos/completion.h"
#include "platform/macos/screen_images.h"
#include "platform/macos/screenshot.h"
#include "platform/macos/session.h"
#include "platform/screens.h"

#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

// Quartz Display Services ask the window server, so the answer is current without an event loop.
Status desktopReachable()
{
    if (const auto& reason = macos::outsideLoginSession()) return failure(Fault::noDesktop, *reason);
    @autoreleasepool {
        uint32_t count = 0;
        if (CGGetActiveDisplayList(0, nullptr, &count) != kCGErrorSuccess || count == 0)
            return failure(Fault::noDesktop, "no display");
        return {};
    }
}

// On macOS the desktop is unusable only for want of the two privacy permissions.
std::string desktopAdvice()
{
    return "not permitted: allow deskhand under Accessibility and Screen Recording in System Settings, "
           "Privacy & Security";
}

// The shareable content's displays with their frames (global display coordinates, points),
// within the capture wait; nothing on error.
static std::optional<std::vector<SCDisplay*>> shareableDisplays()
{
    auto completion = std::make_shared<macos::Completion<std::vector<SCDisplay*>>>();
    [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                               onScreenWindowsOnly:YES
                                                 completionHandler:^(SCShareableContent* content, NSError* error) {
                                                     if (!content || error) {
                                                         macos::fail(*completion);
                                                         return;
                                                     }
                                                     std::vector<SCDisplay*> displays;
                                                     for (SCDisplay* display in content.displays) displays.push_back(display);
                                                     macos::deliver(*completion, std::move(displays));
                                                 }];
    return macos::await(*completion);
}

// What the screens show in the area: each display the area touches is captured for its part
// (every application's windows, menus, the Dock, the desktop and the pointer) at that part's
// share of the pixels, and the parts are put together; what no display shows is black. Every
// wait is bounded as a window capture's are; a part that cannot be captured fails the whole.
std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        const auto displays = shareableDisplays();
        if (!displays) return std::nullopt;
        std::vector<Rect> frames;
        for (SCDisplay* display : *displays) {
            const CGRect f = display.frame;
            frames.push_back({f.origin.x, f.origin.y, f.size.width, f.size.height});
        }
        const std::vector<macos::DisplayPart> parts = macos::displayParts(area, width, height, frames);
        if (parts.empty()) return std::nullopt;
        Image image = macos::blackImage(static_cast<int>(width), static_cast<int>(height));
        for (const macos::DisplayPart& part : parts) {
            SCContentFilter* filter = [[SCContentFilter alloc] initWithDisplay:(*displays)[part.display]
                                                              excludingWindows:@[]];
            SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
            configuration.sourceRect =
                CGRectMake(part.source.x, part.source.y, part.source.width, part.source.height);
            configuration.width = static_cast<size_t>(part.width);
            configuration.height = static_cast<size_t>(part.height);
            configuration.showsCursor = YES;
            const std::optional<Image> captured = macos::screenshot(filter, configuration);
            if (!captured) return std::nullopt;
            macos::placeImage(image, *captured, part.x, part.y);
        }
        return image;
    }
}

void sleepFor(double seconds)
{
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
