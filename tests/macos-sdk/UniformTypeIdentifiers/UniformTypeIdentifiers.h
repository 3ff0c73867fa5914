// Uniform type identifiers.
#pragma once

#include <Foundation/Foundation.h>

// Declares a copyable type object that yields its identifier string, plus a shared JPEG instance.
API_AVAILABLE(macos(11.0))
@interface UTType : NSObject <NSCopying>
@property (readonly, copy) NSString* identifier;
@end

extern UTType* const UTTypeJPEG API_AVAILABLE(macos(11.0));
