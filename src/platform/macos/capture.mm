// Window images through ScreenCaptureKit (with the screenshot call that screen images share) and
// JPEG through ImageIO. The capture calls complete on threads of the system's choosing; the
// worker thread that called in waits for each completion on a semaphore, and nothing is ever
// scheduled onto the main thread, which is blocked meanwhile. Each wait is bounded (see
// completion.h).
#include "platform/capture.h"
#include "platform/macos/completion.h"
#include "platform/macos/pixels.h"
#include "platform/macos/screen_images.h"
#include "platform/macos/screenshot.h"
#include "platform/macos/session.h"

#import <Foundation/Foundation.h>
#import <ImageIO/ImageIO.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>
#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>

#include <memory>
#include <utility>

// The window as the shareable content listed it: a content filter is made from this object.
struct platform::WindowSource {
    SCWindow* window = nil;
};

namespace macos {

std::optional<platform::Image> screenshot(SCContentFilter* filter, SCStreamConfiguration* configuration)
{
    auto completion = std::make_shared<Completion<ImageReference>>();
    [SCScreenshotManager captureImageWithFilter:filter
                                  configuration:configuration
                              completionHandler:^(CGImageRef image, NSError* error) {
                                  // The image lives only as long as the handler runs; the call
                                  // that still waits gets a reference of its own.
                                  if (!image || error) {
                                      fail(*completion);
                                      return;
                                  }
                                  deliver(*completion, ImageReference(CGImageRetain(image)));
                              }];
    const std::optional<ImageReference> captured = await(*completion);
    if (!captured) return std::nullopt;
    return pixelsOf(captured->image);
}

}  // namespace macos

namespace platform {

static Rect rectOf(CGRect rect)
{
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

Result<std::vector<CapturableWindow>> capturableWindows()
{
    if (const auto& reason = macos::outsideLoginSession()) return failure(Fault::noDesktop, *reason);
    @autoreleasepool {
        // Shared with the handler, which keeps it alive as long as it may still run.
        auto completion = std::make_shared<macos::Completion<std::vector<CapturableWindow>>>();
        void (^handler)(SCShareableContent*, NSError*) = ^(SCShareableContent* content, NSError* error) {
            // A call back with neither content nor an error counts as an error.
            if (!content || error) {
                macos::fail(*completion);
                return;
            }
            std::vector<CapturableWindow> windows;
            for (SCWindow* window in content.windows)
                windows.push_back({window.windowID, rectOf(window.frame),
                                   std::make_shared<WindowSource>(WindowSource{window})});
            macos::deliver(*completion, std::move(windows));
        };
        [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                                   onScreenWindowsOnly:YES
                                                     completionHandler:handler];
        auto windows = macos::await(*completion);
        if (!windows) return failure(Fault::failed, "the capturable windows could not be listed");
        return std::move(*windows);
    }
}

std::optional<Image> captureWindowImage(const CapturableWindow& window, int64_t width, int64_t height)
{
    if (!window.source || !window.source->window) return std::nullopt;
    @autoreleasepool {
        SCContentFilter* filter = [[SCContentFilter alloc] initWithDesktopIndependentWindow:window.source->window];
        SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
        // The window alone, without the drop shadow around it (which the service adds by
        // default): the image then covers the window's frame, and a point in the image is a point
        // of the window.
        configuration.ignoreShadowsSingleWindow = YES;
        // The filter's content, shadow left out, in points and pixels per point.
        const CGRect content = filter.contentRect;
        const macos::PixelCount size = macos::windowImagePixels(
            {width, height}, {content.size.width, content.size.height}, static_cast<double>(filter.pointPixelScale));
        configuration.width = static_cast<size_t>(size.width);
        configuration.height = static_cast<size_t>(size.height);
        configuration.showsCursor = YES;

        return macos::screenshot(filter, configuration);
    }
}

std::optional<std::string> jpegData(const Image& image, double quality)
{
    @autoreleasepool {
        CGImageRef picture = macos::createImage(image);
        if (!picture) return std::nullopt;
        NSMutableData* buffer = [[NSMutableData alloc] init];
        CGImageDestinationRef destination = CGImageDestinationCreateWithData(
            (__bridge CFMutableDataRef)buffer, (__bridge CFStringRef)UTTypeJPEG.identifier, 1, nullptr);
        if (!destination) {
            CGImageRelease(picture);
            return std::nullopt;
        }
        NSDictionary* properties = @{(__bridge NSString*)kCGImageDestinationLossyCompressionQuality : @(quality)};
        CGImageDestinationAddImage(destination, picture, (__bridge CFDictionaryRef)properties);
        const bool finished = CGImageDestinationFinalize(destination);
        CFRelease(destination);
        CGImageRelease(picture);
        if (!finished || buffer.length == 0) return std::nullopt;
        return std::string(static_cast<const char*>(buffer.bytes), buffer.length);
    }
}

// The system's encoder takes a finished image: capture, then encode.
static Result<JpegImage> encoded(const std::optional<Image>& image, double quality)
{
    if (!image) return failure(Fault::failed, "not captured");
    auto bytes = jpegData(*image, quality);
    if (!bytes) return failure(Fault::failed, "not encoded");
    return JpegImage{image->width, image->height, std::move(*bytes)};
}

Result<JpegImage> captureWindowJpeg(const CapturableWindow& window, int64_t width, int64_t height, double quality)
{
    return encoded(captureWindowImage(window, width, height), quality);
}

Result<JpegImage> captureScreenJpeg(const Rect& area, int64_t width, int64_t height, double quality)
{
    return encoded(captureScreenImage(area, width, height), quality);
}

}  // namespace platform
