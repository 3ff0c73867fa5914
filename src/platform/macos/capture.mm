// Window images through ScreenCaptureKit and JPEG through ImageIO. The capture calls complete on
// threads of the system's choosing; the worker thread that called in waits for each completion
// on a semaphore, and nothing is ever scheduled onto the main thread, which is blocked meanwhile.
//
// Each wait is bounded: a capture service that never answers (wedged, or held by a consent prompt
// nobody answers) would otherwise hold the worker, and with it every later request, for good.
// After captureWait the call fails; a completion that comes later finds its call abandoned and
// keeps nothing.
#include "platform/capture.h"
#include "platform/macos/pixels.h"

#import <Foundation/Foundation.h>
#import <ImageIO/ImageIO.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>
#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>

#include <memory>
#include <mutex>
#include <utility>

// The window as the shareable content listed it: a content filter is made from this object.
struct platform::CaptureServiceWindow {
    SCWindow* window = nil;
};

namespace platform {

static constexpr int64_t captureWaitSeconds = 10;

// What one call shares with its completion handler, which may run after the call has given up.
// Whoever comes second under the lock sees the other's mark: the handler stores its value only
// while the call still waits, and the call takes whatever was stored when it stops waiting.
template <typename Value>
struct Completion {
    std::mutex lock;
    bool abandoned = false;
    std::optional<Value> value;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
};

// Stores the value unless the call has given up; returns whether it was stored.
template <typename Value>
static bool deliver(Completion<Value>& completion, Value&& value)
{
    {
        std::lock_guard guard(completion.lock);
        if (completion.abandoned) return false;
        completion.value.emplace(std::move(value));
    }
    dispatch_semaphore_signal(completion.done);
    return true;
}

// Signals the end of a call that delivers nothing (an error).
template <typename Value>
static void fail(Completion<Value>& completion)
{
    dispatch_semaphore_signal(completion.done);
}

// Waits for the completion at most captureWaitSeconds, then gives up; the value, if it came.
template <typename Value>
static std::optional<Value> await(Completion<Value>& completion)
{
    dispatch_semaphore_wait(completion.done, dispatch_time(DISPATCH_TIME_NOW, captureWaitSeconds * NSEC_PER_SEC));
    std::lock_guard guard(completion.lock);
    completion.abandoned = true;
    return std::move(completion.value);
}

static Rect rectOf(CGRect rect)
{
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

// Owns one reference to a Quartz image.
struct ImageReference {
    CGImageRef image = nullptr;
    explicit ImageReference(CGImageRef retained) : image(retained) {}
    ImageReference(ImageReference&& other) noexcept : image(std::exchange(other.image, nullptr)) {}
    ImageReference(const ImageReference&) = delete;
    ImageReference& operator=(const ImageReference&) = delete;
    ImageReference& operator=(ImageReference&&) = delete;
    ~ImageReference()
    {
        if (image) CGImageRelease(image);
    }
};

std::optional<std::vector<ShareableWindow>> shareableWindows()
{
    @autoreleasepool {
        // Shared with the handler, which keeps it alive as long as it may still run.
        auto completion = std::make_shared<Completion<std::vector<ShareableWindow>>>();
        void (^handler)(SCShareableContent*, NSError*) = ^(SCShareableContent* content, NSError* error) {
            // A call back with neither content nor an error counts as an error.
            if (!content || error) {
                fail(*completion);
                return;
            }
            std::vector<ShareableWindow> windows;
            for (SCWindow* window in content.windows)
                windows.push_back({window.windowID, rectOf(window.frame),
                                   std::make_shared<CaptureServiceWindow>(CaptureServiceWindow{window})});
            deliver(*completion, std::move(windows));
        };
        [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                                   onScreenWindowsOnly:YES
                                                     completionHandler:handler];
        return await(*completion);
    }
}

std::optional<Image> captureWindowImage(const ShareableWindow& window, int64_t width, int64_t height)
{
    if (!window.serviceWindow || !window.serviceWindow->window) return std::nullopt;
    @autoreleasepool {
        SCContentFilter* filter = [[SCContentFilter alloc] initWithDesktopIndependentWindow:window.serviceWindow->window];
        SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
        configuration.width = static_cast<size_t>(width);
        configuration.height = static_cast<size_t>(height);
        configuration.showsCursor = YES;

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
        return macos::pixelsOf(captured->image);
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

}  // namespace platform
