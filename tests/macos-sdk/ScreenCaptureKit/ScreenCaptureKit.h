// ScreenCaptureKit: shareable content, content filters, stream configurations and the
// screenshot manager.
#pragma once

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

// Displays, windows and applications come only from the shareable content: none can be made.
API_AVAILABLE(macos(12.3))
@interface SCRunningApplication : NSObject
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@end

API_AVAILABLE(macos(12.3))
@interface SCDisplay : NSObject
// In points.
@property (readonly) NSInteger width;
@property (readonly) NSInteger height;
// In the global display space, in points.
@property (readonly) CGRect frame;
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@end

API_AVAILABLE(macos(12.3))
@interface SCWindow : NSObject
@property (readonly) CGWindowID windowID;
// In the global display space, in points.
@property (readonly) CGRect frame;
- (instancetype)init NS_UNAVAILABLE;
+ (instancetype)new NS_UNAVAILABLE;
@end

API_AVAILABLE(macos(12.3))
@interface SCShareableContent : NSObject
// The handler is called once, on a queue of the system's choosing, with the content or an error.
+ (void)getShareableContentExcludingDesktopWindows:(BOOL)excludeDesktopWindows
                               onScreenWindowsOnly:(BOOL)onScreenWindowsOnly
                                 completionHandler:(void (^)(SCShareableContent* shareableContent,
                                                             NSError* error))completionHandler;
@property (readonly) NSArray<SCWindow*>* windows;
@property (readonly) NSArray<SCDisplay*>* displays;
@end

API_AVAILABLE(macos(12.3))
@interface SCContentFilter : NSObject
// The window alone, wherever it is.
- (instancetype)initWithDesktopIndependentWindow:(SCWindow*)window;
// The display's content without the given windows.
- (instancetype)initWithDisplay:(SCDisplay*)display excludingWindows:(NSArray<SCWindow*>*)excluded;
// The filtered content's rectangle in points, and pixels per point.
@property (readonly) CGRect contentRect API_AVAILABLE(macos(14.0));
@property (readonly) float pointPixelScale API_AVAILABLE(macos(14.0));
@end

API_AVAILABLE(macos(12.3))
@interface SCStreamConfiguration : NSObject
// Output size in pixels.
@property size_t width;
@property size_t height;
@property BOOL showsCursor;
// The part of a display to capture, in points of the display; empty for all of it.
@property CGRect sourceRect;
// Whether a single-window capture leaves out the window's shadow; NO by default.
@property BOOL ignoreShadowsSingleWindow API_AVAILABLE(macos(14.0));
@end

API_AVAILABLE(macos(14.0))
@interface SCScreenshotManager : NSObject
// The handler is called once, on a queue of the system's choosing, with the image (valid while
// the handler runs) or an error.
+ (void)captureImageWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)config
             completionHandler:(void (^)(CGImageRef sampleBuffer, NSError* error))completionHandler;
@end
