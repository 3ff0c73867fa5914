// AppKit: the application object and activation policy, running applications, the workspace's
// file icons, images and bitmap representations, graphics contexts, events and screens.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <Foundation/Foundation.h>

@class NSGraphicsContext;

typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy){
    NSApplicationActivationPolicyRegular,
    NSApplicationActivationPolicyAccessory,
    NSApplicationActivationPolicyProhibited,
};
typedef NS_OPTIONS(NSUInteger, NSApplicationActivationOptions){
    NSApplicationActivateAllWindows = 1 << 0,
    NSApplicationActivateIgnoringOtherApps API_DEPRECATED("no effect", macos(10.6, 14.0)) = 1 << 1,
};

@interface NSResponder : NSObject
@end

@interface NSApplication : NSResponder
@property (class, readonly, strong) __kindof NSApplication* sharedApplication;
// NO when the policy cannot be set.
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

typedef NS_ENUM(NSUInteger, NSCompositingOperation){
    NSCompositingOperationClear = 0,
    NSCompositingOperationCopy = 1,
    NSCompositingOperationSourceOver = 2,
};
typedef NS_ENUM(NSUInteger, NSImageInterpolation){
    NSImageInterpolationDefault = 0,
    NSImageInterpolationNone = 1,
    NSImageInterpolationLow = 2,
    NSImageInterpolationMedium = 4,
    NSImageInterpolationHigh = 3,
};

@interface NSImage : NSObject <NSCopying>
- (instancetype)initWithCGImage:(CGImageRef)cgImage size:(NSSize)size;
// The representation best suited to the rectangle, as a Quartz image the image owns.
- (CGImageRef)CGImageForProposedRect:(NSRect*)proposedDestRect
                             context:(NSGraphicsContext*)referenceContext
                               hints:(NSDictionary<NSString*, id>*)hints;
- (void)drawInRect:(NSRect)rect fromRect:(NSRect)fromRect operation:(NSCompositingOperation)op fraction:(CGFloat)delta;
@end

@interface NSImageRep : NSObject <NSCopying>
@end

typedef NS_ENUM(NSUInteger, NSBitmapImageFileType){
    NSBitmapImageFileTypeTIFF,
    NSBitmapImageFileTypeBMP,
    NSBitmapImageFileTypeGIF,
    NSBitmapImageFileTypeJPEG,
    NSBitmapImageFileTypePNG,
    NSBitmapImageFileTypeJPEG2000,
};

@interface NSBitmapImageRep : NSImageRep
- (instancetype)initWithCGImage:(CGImageRef)cgImage;
- (NSData*)representationUsingType:(NSBitmapImageFileType)storageType properties:(NSDictionary<NSString*, id>*)properties;
@end

@interface NSGraphicsContext : NSObject
+ (NSGraphicsContext*)graphicsContextWithCGContext:(CGContextRef)graphicsPort flipped:(BOOL)initialFlippedState;
@property (class, strong) NSGraphicsContext* currentContext;
+ (void)saveGraphicsState;
+ (void)restoreGraphicsState;
@property NSImageInterpolation imageInterpolation;
@end

@interface NSRunningApplication : NSObject
// Nil when no application owns the process.
+ (instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@property (readonly) pid_t processIdentifier;
// Regular for the applications in the Dock.
@property (readonly) NSApplicationActivationPolicy activationPolicy;
@property (readonly, strong) NSImage* icon;
- (BOOL)activateWithOptions:(NSApplicationActivationOptions)options;
@end

@interface NSWorkspace : NSObject
@property (class, readonly, strong) NSWorkspace* sharedWorkspace;
// The application that receives key events; nil when none does.
@property (readonly, strong) NSRunningApplication* frontmostApplication;
- (NSImage*)iconForFile:(NSString*)fullPath;
// Updated only as the main run loop turns in a common mode.
@property (readonly, copy) NSArray<NSRunningApplication*>* runningApplications;
@end

typedef NS_ENUM(NSUInteger, NSEventType){
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeKeyDown = 10,
    NSEventTypeSystemDefined = 14,
};
typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags){
    NSEventModifierFlagShift = 1 << 17,
    NSEventModifierFlagControl = 1 << 18,
    NSEventModifierFlagOption = 1 << 19,
    NSEventModifierFlagCommand = 1 << 20,
};

@interface NSEvent : NSObject <NSCopying>
+ (NSEvent*)otherEventWithType:(NSEventType)type
                      location:(NSPoint)location
                 modifierFlags:(NSEventModifierFlags)flags
                     timestamp:(NSTimeInterval)time
                  windowNumber:(NSInteger)wNum
                       context:(NSGraphicsContext*)unusedPassNil
                       subtype:(short)subtype
                         data1:(NSInteger)d1
                         data2:(NSInteger)d2;
// The Quartz event, owned by the NSEvent.
@property (readonly) CGEventRef CGEvent;
// In seconds.
@property (class, readonly) NSTimeInterval doubleClickInterval;
@end

typedef NSString* NSDeviceDescriptionKey;

@interface NSScreen : NSObject
// The screen with the menu bar first.
@property (class, readonly, copy) NSArray<NSScreen*>* screens;
// The screen of the window with the keyboard focus.
@property (class, readonly, strong) NSScreen* mainScreen;
// Bottom-left origin of the first screen, y growing upwards, in points.
@property (readonly) NSRect frame;
// The frame without the menu bar and the Dock.
@property (readonly) NSRect visibleFrame;
// Pixels per point.
@property (readonly) CGFloat backingScaleFactor;
// "NSScreenNumber" holds the display's CGDirectDisplayID as a number.
@property (readonly, copy) NSDictionary<NSDeviceDescriptionKey, id>* deviceDescription;
@end

typedef NSString* NSPasteboardType;
// Plain text.
extern NSPasteboardType const NSPasteboardTypeString;

// Whether reading the pasteboard's contents asks the user first. Default (never asked yet)
// and Ask make a programmatic read of the general pasteboard show the system's alert.
typedef NS_ENUM(NSInteger, NSPasteboardAccessBehavior){
    NSPasteboardAccessBehaviorDefault = 0,
    NSPasteboardAccessBehaviorAsk = 1,
    NSPasteboardAccessBehaviorAlwaysAllow = 2,
    NSPasteboardAccessBehaviorAlwaysDeny = 3,
} API_AVAILABLE(macos(15.4));

@interface NSPasteboard : NSObject
// The pasteboard that copy and paste use.
@property (class, readonly, strong) NSPasteboard* generalPasteboard;
// Empties the pasteboard and makes this process its owner; returns the new change count.
- (NSInteger)clearContents;
// NO when the string could not be written.
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
// Nil when the pasteboard holds nothing of that type.
- (NSString*)stringForType:(NSPasteboardType)dataType;
// The types the pasteboard holds; reading them never asks the user.
@property (readonly, copy) NSArray<NSPasteboardType>* types;
@property (readonly) NSPasteboardAccessBehavior accessBehavior API_AVAILABLE(macos(15.4));
@end
