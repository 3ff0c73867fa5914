// ImageIO: image destinations writing into a data buffer.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

extern "C" {

typedef struct CGImageDestination* CGImageDestinationRef;
// Null when the type is not one ImageIO writes.
CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type, size_t count,
                                                       CFDictionaryRef options);
void CGImageDestinationAddImage(CGImageDestinationRef idst, CGImageRef image, CFDictionaryRef properties);
// True when the data holds the complete file.
bool CGImageDestinationFinalize(CGImageDestinationRef idst);
// A number from 0.0 (most compression) to 1.0 (lossless, where the format allows it).
extern const CFStringRef kCGImageDestinationLossyCompressionQuality;

}  // extern "C"
