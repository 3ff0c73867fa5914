#include "platform/macos/pixels.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace macos {

// B, G, R, A in memory: a 32-bit little-endian pixel with alpha in its high byte.
static CGBitmapInfo bgraInfo(CGImageAlphaInfo alpha)
{
    return static_cast<CGBitmapInfo>(kCGBitmapByteOrder32Little) | static_cast<CGBitmapInfo>(alpha);
}

CGImageRef createImage(const platform::Image& image)
{
    if (image.width < 1 || image.height < 1) return nullptr;
    const size_t width = static_cast<size_t>(image.width);
    const size_t height = static_cast<size_t>(image.height);
    if (image.bgra.size() / 4 / width != height || image.bgra.size() != width * height * 4) return nullptr;
    CFDataRef bytes = CFDataCreate(kCFAllocatorDefault, image.bgra.data(), static_cast<CFIndex>(image.bgra.size()));
    if (!bytes) return nullptr;
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
    CFRelease(bytes);
    if (!provider) return nullptr;
    CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    CGImageRef result = nullptr;
    if (space) {
        result = CGImageCreate(width, height, 8, 32, width * 4, space, bgraInfo(kCGImageAlphaFirst), provider,
                               nullptr, false, kCGRenderingIntentDefault);
        CGColorSpaceRelease(space);
    }
    CGDataProviderRelease(provider);
    return result;
}

std::optional<platform::Image> drawPixels(int width, int height, const std::function<void(CGContextRef)>& draw)
{
    if (width < 1 || height < 1) return std::nullopt;
    platform::Image pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.bgra.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    // Quartz draws only into premultiplied bitmaps; the alpha is divided out below.
    CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    if (!space) return std::nullopt;
    CGContextRef context = CGBitmapContextCreate(pixels.bgra.data(), static_cast<size_t>(width),
                                                 static_cast<size_t>(height), 8, static_cast<size_t>(width) * 4, space,
                                                 bgraInfo(kCGImageAlphaPremultipliedFirst));
    CGColorSpaceRelease(space);
    if (!context) return std::nullopt;
    draw(context);
    CGContextRelease(context);
    for (size_t i = 0; i < pixels.bgra.size(); i += 4) {
        const unsigned alpha = pixels.bgra[i + 3];
        if (alpha == 0 || alpha == 255) continue;
        for (size_t c = 0; c < 3; ++c) {
            const unsigned straight = (pixels.bgra[i + c] * 255u + alpha / 2) / alpha;
            pixels.bgra[i + c] = static_cast<uint8_t>(straight > 255 ? 255 : straight);
        }
    }
    return pixels;
}

std::optional<platform::Image> pixelsOf(CGImageRef image)
{
    if (!image) return std::nullopt;
    const size_t width = CGImageGetWidth(image);
    const size_t height = CGImageGetHeight(image);
    constexpr size_t largest = static_cast<size_t>(std::numeric_limits<int>::max());
    if (width > largest || height > largest) return std::nullopt;
    return drawPixels(static_cast<int>(width), static_cast<int>(height), [&](CGContextRef context) {
        CGContextSetBlendMode(context, kCGBlendModeCopy);
        CGContextDrawImage(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)), image);
    });
}

}  // namespace macos
