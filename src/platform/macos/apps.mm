// Application services from AppKit and Foundation: this process, running applications and
// their icons, file icons, and PNG encoding.
#include "platform/apps.h"
#include "platform/icons.h"
#include "platform/macos/ax.h"
#include "platform/macos/pixels.h"
#include "platform/macos/runloop.h"
#include "platform/macos/session.h"

#import <AppKit/AppKit.h>

namespace platform {

// The path exactly as given, NUL bytes included; nil when it is not UTF-8, which no path on
// this system's file systems can be.
static NSString* pathString(const std::string& path)
{
    return [[NSString alloc] initWithBytes:path.data() length:path.size() encoding:NSUTF8StringEncoding];
}

// The icon's pixels for a square of about size × size points: the icon's own representation
// closest to that size, as AppKit picks it.
static std::optional<Image> iconPixels(NSImage* icon, int64_t size)
{
    if (!icon) return std::nullopt;
    NSRect proposed = NSMakeRect(0, 0, static_cast<CGFloat>(size), static_cast<CGFloat>(size));
    return macos::pixelsOf([icon CGImageForProposedRect:&proposed context:nil hints:nil]);
}

int32_t processIdentifier()
{
    @autoreleasepool {
        return [NSProcessInfo processInfo].processIdentifier;
    }
}

bool isRunningApplication(int32_t pid)
{
    @autoreleasepool {
        macos::catchUp();
        return [NSRunningApplication runningApplicationWithProcessIdentifier:pid] != nil;
    }
}

// Applications carry their icons themselves here, not on their windows.
std::optional<Image> applicationIcon(int32_t pid, uint32_t, int64_t size)
{
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        NSRunningApplication* application = [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
        return iconPixels(application.icon, size);
    }
}

bool fileExists(const std::string& path)
{
    @autoreleasepool {
        NSString* text = pathString(path);
        if (!text) return false;
        @try {
            return [[NSFileManager defaultManager] fileExistsAtPath:text];
        } @catch (NSException*) {
            return false;
        }
    }
}

std::optional<Image> iconForFile(const std::string& path, int64_t size)
{
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        NSString* text = pathString(path);
        if (!text) return std::nullopt;
        @try {
            return iconPixels([[NSWorkspace sharedWorkspace] iconForFile:text], size);
        } @catch (NSException*) {
            return std::nullopt;
        }
    }
}

// The image, as an NSImage, drawn stretched with the copy operation over a transparent
// width × height bitmap. The bitmap is made the drawing context itself: a new NSImage that
// takes the focus would get a backing at the screen's pixel density (twice the size asked for
// on most displays).
std::optional<Image> drawImage(const Image& image, int width, int height)
{
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        CGImageRef source = macos::createImage(image);
        if (!source) return std::nullopt;
        NSImage* picture = [[NSImage alloc] initWithCGImage:source size:NSMakeSize(image.width, image.height)];
        std::optional<Image> drawn = macos::drawPixels(width, height, [&](CGContextRef context) {
            NSGraphicsContext* graphics = [NSGraphicsContext graphicsContextWithCGContext:context flipped:NO];
            // Icons are mostly shrunk, often by much.
            graphics.imageInterpolation = NSImageInterpolationHigh;
            [NSGraphicsContext saveGraphicsState];
            [NSGraphicsContext setCurrentContext:graphics];
            [picture drawInRect:NSMakeRect(0, 0, width, height)
                       fromRect:NSZeroRect
                      operation:NSCompositingOperationCopy
                       fraction:1.0];
            [NSGraphicsContext restoreGraphicsState];
        });
        CGImageRelease(source);
        return drawn;
    }
}

std::optional<std::string> pngData(const Image& image)
{
    @autoreleasepool {
        CGImageRef picture = macos::createImage(image);
        if (!picture) return std::nullopt;
        NSBitmapImageRep* bitmap = [[NSBitmapImageRep alloc] initWithCGImage:picture];
        CGImageRelease(picture);
        NSData* png = [bitmap representationUsingType:NSBitmapImageFileTypePNG properties:@{}];
        if (!png || png.length == 0) return std::nullopt;
        return std::string(static_cast<const char*>(png.bytes), png.length);
    }
}

}  // namespace platform
