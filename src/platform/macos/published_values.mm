// The numbers the macOS back end relies on, each checked at compile time against the value
// Apple publishes for it (the framework headers and their reference documentation: CGEventTypes.h,
// CGRemoteOperation.h, CGWindow.h, CGImage.h, AXError.h, AXValue.h, NSEvent.h, NSRunningApplication.h,
// NSPasteboard.h, the virtual key codes of HIToolbox's Events.h, and the media key types and
// system-defined event numbers of IOKit's ev_keymap.h and IOLLEvent.h). Two kinds of value are
// checked: the system's own names, as the headers this file is compiled against declare them
// (so a wrong declaration fails here as it would mislead the back end), and the numbers the
// agent keeps under its own names (the input rules' event numbers, the key tables), which reach
// the system as plain integers that no compiler would otherwise check. Nothing here is linked.
#include "platform/macos/input_rules.h"
#include "platform/macos/key_names.h"
#include "platform/macos/platform_keys.h"

#import <AppKit/AppKit.h>
#import <ApplicationServices/ApplicationServices.h>
#import <CoreGraphics/CoreGraphics.h>
#import <dispatch/dispatch.h>

#include <cstdint>
#include <iterator>

// The value as a plain integer, so that enumerations of different types compare.
#define PUBLISHED(name, value) \
    static_assert(static_cast<long long>(name) == static_cast<long long>(value), #name " is " #value)

// Quartz event types.
PUBLISHED(::kCGEventNull, 0);
PUBLISHED(::kCGEventLeftMouseDown, 1);
PUBLISHED(::kCGEventLeftMouseUp, 2);
PUBLISHED(::kCGEventRightMouseDown, 3);
PUBLISHED(::kCGEventRightMouseUp, 4);
PUBLISHED(::kCGEventMouseMoved, 5);
PUBLISHED(::kCGEventLeftMouseDragged, 6);
PUBLISHED(::kCGEventRightMouseDragged, 7);
PUBLISHED(::kCGEventKeyDown, 10);
PUBLISHED(::kCGEventKeyUp, 11);
PUBLISHED(::kCGEventFlagsChanged, 12);
PUBLISHED(::kCGEventScrollWheel, 22);
PUBLISHED(::kCGEventOtherMouseDown, 25);
PUBLISHED(::kCGEventOtherMouseUp, 26);
PUBLISHED(::kCGEventOtherMouseDragged, 27);
// The seam's event types, cast to CGEventType when an event is made.
PUBLISHED(macos::leftMouseDown, 1);
PUBLISHED(macos::leftMouseUp, 2);
PUBLISHED(macos::rightMouseDown, 3);
PUBLISHED(macos::rightMouseUp, 4);
PUBLISHED(macos::mouseMoved, 5);
PUBLISHED(macos::leftMouseDragged, 6);
PUBLISHED(macos::rightMouseDragged, 7);
PUBLISHED(macos::otherMouseDown, 25);
PUBLISHED(macos::otherMouseUp, 26);
PUBLISHED(macos::otherMouseDragged, 27);

// Mouse buttons: the system's, and the seam's, cast to CGMouseButton.
PUBLISHED(::kCGMouseButtonLeft, 0);
PUBLISHED(::kCGMouseButtonRight, 1);
PUBLISHED(::kCGMouseButtonCenter, 2);
PUBLISHED(macos::mouseButtonLeft, 0);
PUBLISHED(macos::mouseButtonRight, 1);
PUBLISHED(macos::mouseButtonCenter, 2);

// Event fields: the system's, and the seam's, cast to CGEventField.
PUBLISHED(::kCGMouseEventNumber, 0);
PUBLISHED(::kCGMouseEventClickState, 1);
PUBLISHED(::kCGMouseEventPressure, 2);
PUBLISHED(::kCGMouseEventButtonNumber, 3);
PUBLISHED(::kCGMouseEventDeltaX, 4);
PUBLISHED(::kCGMouseEventDeltaY, 5);
PUBLISHED(::kCGKeyboardEventAutorepeat, 8);
PUBLISHED(::kCGKeyboardEventKeycode, 9);

// Modifier flag masks: the system's, AppKit's equivalents, and the key table's.
PUBLISHED(::kCGEventFlagMaskAlphaShift, 0x00010000);
PUBLISHED(::kCGEventFlagMaskShift, 0x00020000);
PUBLISHED(::kCGEventFlagMaskControl, 0x00040000);
PUBLISHED(::kCGEventFlagMaskAlternate, 0x00080000);
PUBLISHED(::kCGEventFlagMaskCommand, 0x00100000);
PUBLISHED(::kCGEventFlagMaskNumericPad, 0x00200000);
PUBLISHED(::kCGEventFlagMaskHelp, 0x00400000);
PUBLISHED(::kCGEventFlagMaskSecondaryFn, 0x00800000);
PUBLISHED(::kCGEventFlagMaskNonCoalesced, 0x00000100);
PUBLISHED(NSEventModifierFlagShift, 0x00020000);
PUBLISHED(NSEventModifierFlagControl, 0x00040000);
PUBLISHED(NSEventModifierFlagOption, 0x00080000);
PUBLISHED(NSEventModifierFlagCommand, 0x00100000);
PUBLISHED(macos::alphaShiftMask, 0x00010000);
PUBLISHED(macos::shiftMask, 0x00020000);
PUBLISHED(macos::controlMask, 0x00040000);
PUBLISHED(macos::alternateMask, 0x00080000);
PUBLISHED(macos::commandMask, 0x00100000);

// Where and how events are made and posted.
PUBLISHED(::kCGHIDEventTap, 0);
PUBLISHED(::kCGSessionEventTap, 1);
PUBLISHED(::kCGScrollEventUnitPixel, 0);
PUBLISHED(::kCGScrollEventUnitLine, 1);
PUBLISHED(::kCGEventSourceStatePrivate, -1);
PUBLISHED(::kCGEventSourceStateCombinedSessionState, 0);
PUBLISHED(::kCGEventSourceStateHIDSystemState, 1);
PUBLISHED(NSEventTypeLeftMouseDown, 1);
PUBLISHED(NSEventTypeKeyDown, 10);
PUBLISHED(NSEventTypeSystemDefined, 14);

// The agent's key names' virtual key codes, by the names of Events.h (kVK_…).
constexpr long long agentCode(const char* name)
{
    const auto code = macos::virtualKey(name);
    return code ? *code : -1;
}
PUBLISHED(agentCode("a"), 0x00);          // kVK_ANSI_A
PUBLISHED(agentCode("s"), 0x01);          // kVK_ANSI_S
PUBLISHED(agentCode("d"), 0x02);          // kVK_ANSI_D
PUBLISHED(agentCode("f"), 0x03);          // kVK_ANSI_F
PUBLISHED(agentCode("h"), 0x04);          // kVK_ANSI_H
PUBLISHED(agentCode("g"), 0x05);          // kVK_ANSI_G
PUBLISHED(agentCode("z"), 0x06);          // kVK_ANSI_Z
PUBLISHED(agentCode("x"), 0x07);          // kVK_ANSI_X
PUBLISHED(agentCode("c"), 0x08);          // kVK_ANSI_C
PUBLISHED(agentCode("v"), 0x09);          // kVK_ANSI_V
PUBLISHED(agentCode("b"), 0x0B);          // kVK_ANSI_B
PUBLISHED(agentCode("q"), 0x0C);          // kVK_ANSI_Q
PUBLISHED(agentCode("w"), 0x0D);          // kVK_ANSI_W
PUBLISHED(agentCode("e"), 0x0E);          // kVK_ANSI_E
PUBLISHED(agentCode("r"), 0x0F);          // kVK_ANSI_R
PUBLISHED(agentCode("y"), 0x10);          // kVK_ANSI_Y
PUBLISHED(agentCode("t"), 0x11);          // kVK_ANSI_T
PUBLISHED(agentCode("1"), 0x12);          // kVK_ANSI_1
PUBLISHED(agentCode("2"), 0x13);          // kVK_ANSI_2
PUBLISHED(agentCode("3"), 0x14);          // kVK_ANSI_3
PUBLISHED(agentCode("4"), 0x15);          // kVK_ANSI_4
PUBLISHED(agentCode("6"), 0x16);          // kVK_ANSI_6
PUBLISHED(agentCode("5"), 0x17);          // kVK_ANSI_5
PUBLISHED(agentCode("equal"), 0x18);      // kVK_ANSI_Equal
PUBLISHED(agentCode("9"), 0x19);          // kVK_ANSI_9
PUBLISHED(agentCode("7"), 0x1A);          // kVK_ANSI_7
PUBLISHED(agentCode("minus"), 0x1B);      // kVK_ANSI_Minus
PUBLISHED(agentCode("8"), 0x1C);          // kVK_ANSI_8
PUBLISHED(agentCode("0"), 0x1D);          // kVK_ANSI_0
PUBLISHED(agentCode("rbracket"), 0x1E);   // kVK_ANSI_RightBracket
PUBLISHED(agentCode("o"), 0x1F);          // kVK_ANSI_O
PUBLISHED(agentCode("u"), 0x20);          // kVK_ANSI_U
PUBLISHED(agentCode("lbracket"), 0x21);   // kVK_ANSI_LeftBracket
PUBLISHED(agentCode("i"), 0x22);          // kVK_ANSI_I
PUBLISHED(agentCode("p"), 0x23);          // kVK_ANSI_P
PUBLISHED(agentCode("enter"), 0x24);      // kVK_Return
PUBLISHED(agentCode("l"), 0x25);          // kVK_ANSI_L
PUBLISHED(agentCode("j"), 0x26);          // kVK_ANSI_J
PUBLISHED(agentCode("quote"), 0x27);      // kVK_ANSI_Quote
PUBLISHED(agentCode("k"), 0x28);          // kVK_ANSI_K
PUBLISHED(agentCode("semicolon"), 0x29);  // kVK_ANSI_Semicolon
PUBLISHED(agentCode("backslash"), 0x2A);  // kVK_ANSI_Backslash
PUBLISHED(agentCode("comma"), 0x2B);      // kVK_ANSI_Comma
PUBLISHED(agentCode("slash"), 0x2C);      // kVK_ANSI_Slash
PUBLISHED(agentCode("n"), 0x2D);          // kVK_ANSI_N
PUBLISHED(agentCode("m"), 0x2E);          // kVK_ANSI_M
PUBLISHED(agentCode("period"), 0x2F);     // kVK_ANSI_Period
PUBLISHED(agentCode("tab"), 0x30);        // kVK_Tab
PUBLISHED(agentCode("space"), 0x31);      // kVK_Space
PUBLISHED(agentCode("backtick"), 0x32);   // kVK_ANSI_Grave
PUBLISHED(agentCode("backspace"), 0x33);  // kVK_Delete
PUBLISHED(agentCode("esc"), 0x35);        // kVK_Escape
PUBLISHED(agentCode("meta"), 0x37);       // kVK_Command
PUBLISHED(agentCode("shift"), 0x38);      // kVK_Shift
PUBLISHED(agentCode("capslock"), 0x39);   // kVK_CapsLock
PUBLISHED(agentCode("alt"), 0x3A);        // kVK_Option
PUBLISHED(agentCode("ctrl"), 0x3B);       // kVK_Control
PUBLISHED(agentCode("f5"), 0x60);         // kVK_F5
PUBLISHED(agentCode("f6"), 0x61);         // kVK_F6
PUBLISHED(agentCode("f7"), 0x62);         // kVK_F7
PUBLISHED(agentCode("f3"), 0x63);         // kVK_F3
PUBLISHED(agentCode("f8"), 0x64);         // kVK_F8
PUBLISHED(agentCode("f9"), 0x65);         // kVK_F9
PUBLISHED(agentCode("f11"), 0x67);        // kVK_F11
PUBLISHED(agentCode("f10"), 0x6D);        // kVK_F10
PUBLISHED(agentCode("f12"), 0x6F);        // kVK_F12
PUBLISHED(agentCode("insert"), 0x72);     // kVK_Help, where PC keyboards have Insert
PUBLISHED(agentCode("home"), 0x73);       // kVK_Home
PUBLISHED(agentCode("pageup"), 0x74);     // kVK_PageUp
PUBLISHED(agentCode("delete"), 0x75);     // kVK_ForwardDelete
PUBLISHED(agentCode("f4"), 0x76);         // kVK_F4
PUBLISHED(agentCode("end"), 0x77);        // kVK_End
PUBLISHED(agentCode("f2"), 0x78);         // kVK_F2
PUBLISHED(agentCode("pagedown"), 0x79);   // kVK_PageDown
PUBLISHED(agentCode("f1"), 0x7A);         // kVK_F1
PUBLISHED(agentCode("left"), 0x7B);       // kVK_LeftArrow
PUBLISHED(agentCode("right"), 0x7C);      // kVK_RightArrow
PUBLISHED(agentCode("down"), 0x7D);       // kVK_DownArrow
PUBLISHED(agentCode("up"), 0x7E);         // kVK_UpArrow
static_assert(std::size(macos::keyCodes) == 79, "every row of the agent's key names is checked above");

// The media key types of the system-defined events, by the names of ev_keymap.h (NX_KEYTYPE_…).
constexpr long long mediaType(const char* name)
{
    const auto type = macos::mediaKeyType(name);
    return type ? *type : -1;
}
PUBLISHED(mediaType("volumeup"), 0);      // NX_KEYTYPE_SOUND_UP
PUBLISHED(mediaType("volumedown"), 1);    // NX_KEYTYPE_SOUND_DOWN
PUBLISHED(mediaType("volumemute"), 7);    // NX_KEYTYPE_MUTE
PUBLISHED(mediaType("mediaplaypause"), 16); // NX_KEYTYPE_PLAY
PUBLISHED(mediaType("medianext"), 17);    // NX_KEYTYPE_NEXT
PUBLISHED(mediaType("mediaprev"), 18);    // NX_KEYTYPE_PREVIOUS
static_assert(std::size(macos::mediaKeyTypes) == 6, "every media key is checked above");
// Their events: the auxiliary control buttons' subtype, and the key state (NX_KEYDOWN, NX_KEYUP of
// IOLLEvent.h) in the second byte.
PUBLISHED(macos::mediaKeySubtype, 8);     // NX_SUBTYPE_AUX_CONTROL_BUTTONS
PUBLISHED(macos::mediaKeyDown, 10 << 8);  // NX_KEYDOWN
PUBLISHED(macos::mediaKeyUp, 11 << 8);    // NX_KEYUP

// The platform key table's virtual key codes, by the names of Events.h (kVK_…).
constexpr long long code(const char* name)
{
    const macos::PlatformKey* key = macos::platformKey(name);
    return key ? key->code : -1;
}
PUBLISHED(code("Return"), 0x24);          // kVK_Return
PUBLISHED(code("Tab"), 0x30);             // kVK_Tab
PUBLISHED(code("BackSpace"), 0x33);       // kVK_Delete
PUBLISHED(code("Escape"), 0x35);          // kVK_Escape
PUBLISHED(code("Delete"), 0x75);          // kVK_ForwardDelete
PUBLISHED(code("Home"), 0x73);            // kVK_Home
PUBLISHED(code("End"), 0x77);             // kVK_End
PUBLISHED(code("Prior"), 0x74);           // kVK_PageUp
PUBLISHED(code("Page_Up"), 0x74);         // kVK_PageUp
PUBLISHED(code("Next"), 0x79);            // kVK_PageDown
PUBLISHED(code("Page_Down"), 0x79);       // kVK_PageDown
PUBLISHED(code("Left"), 0x7B);            // kVK_LeftArrow
PUBLISHED(code("Right"), 0x7C);           // kVK_RightArrow
PUBLISHED(code("Down"), 0x7D);            // kVK_DownArrow
PUBLISHED(code("Up"), 0x7E);              // kVK_UpArrow
PUBLISHED(code("Help"), 0x72);            // kVK_Help
PUBLISHED(code("Insert"), 0x72);          // kVK_Help, where PC keyboards have Insert
PUBLISHED(code("F13"), 0x69);             // kVK_F13
PUBLISHED(code("F14"), 0x6B);             // kVK_F14
PUBLISHED(code("F15"), 0x71);             // kVK_F15
PUBLISHED(code("F16"), 0x6A);             // kVK_F16
PUBLISHED(code("F17"), 0x40);             // kVK_F17
PUBLISHED(code("F18"), 0x4F);             // kVK_F18
PUBLISHED(code("F19"), 0x50);             // kVK_F19
PUBLISHED(code("F20"), 0x5A);             // kVK_F20
PUBLISHED(code("KP_0"), 0x52);            // kVK_ANSI_Keypad0
PUBLISHED(code("KP_1"), 0x53);            // kVK_ANSI_Keypad1
PUBLISHED(code("KP_2"), 0x54);            // kVK_ANSI_Keypad2
PUBLISHED(code("KP_3"), 0x55);            // kVK_ANSI_Keypad3
PUBLISHED(code("KP_4"), 0x56);            // kVK_ANSI_Keypad4
PUBLISHED(code("KP_5"), 0x57);            // kVK_ANSI_Keypad5
PUBLISHED(code("KP_6"), 0x58);            // kVK_ANSI_Keypad6
PUBLISHED(code("KP_7"), 0x59);            // kVK_ANSI_Keypad7
PUBLISHED(code("KP_8"), 0x5B);            // kVK_ANSI_Keypad8
PUBLISHED(code("KP_9"), 0x5C);            // kVK_ANSI_Keypad9
PUBLISHED(code("KP_Decimal"), 0x41);      // kVK_ANSI_KeypadDecimal
PUBLISHED(code("KP_Multiply"), 0x43);     // kVK_ANSI_KeypadMultiply
PUBLISHED(code("KP_Add"), 0x45);          // kVK_ANSI_KeypadPlus
PUBLISHED(code("KP_Subtract"), 0x4E);     // kVK_ANSI_KeypadMinus
PUBLISHED(code("KP_Divide"), 0x4B);       // kVK_ANSI_KeypadDivide
PUBLISHED(code("KP_Enter"), 0x4C);        // kVK_ANSI_KeypadEnter
PUBLISHED(code("KP_Equal"), 0x51);        // kVK_ANSI_KeypadEquals
PUBLISHED(code("Clear"), 0x47);           // kVK_ANSI_KeypadClear
PUBLISHED(code("Num_Lock"), 0x47);        // kVK_ANSI_KeypadClear, where PC keyboards have Num Lock
PUBLISHED(code("Shift_L"), 0x38);         // kVK_Shift
PUBLISHED(code("Shift_R"), 0x3C);         // kVK_RightShift
PUBLISHED(code("Control_L"), 0x3B);       // kVK_Control
PUBLISHED(code("Control_R"), 0x3E);       // kVK_RightControl
PUBLISHED(code("Alt_L"), 0x3A);           // kVK_Option
PUBLISHED(code("Alt_R"), 0x3D);           // kVK_RightOption
PUBLISHED(code("Super_L"), 0x37);         // kVK_Command
PUBLISHED(code("Super_R"), 0x36);         // kVK_RightCommand
PUBLISHED(code("Meta_L"), 0x37);          // kVK_Command
PUBLISHED(code("Meta_R"), 0x36);          // kVK_RightCommand
PUBLISHED(code("Caps_Lock"), 0x39);       // kVK_CapsLock
static_assert(std::size(macos::platformKeys) == 55, "every row of the key table is checked above");

// Accessibility errors and value types.
PUBLISHED(::kAXErrorSuccess, 0);
PUBLISHED(::kAXErrorFailure, -25200);
PUBLISHED(::kAXErrorIllegalArgument, -25201);
PUBLISHED(::kAXErrorInvalidUIElement, -25202);
PUBLISHED(::kAXErrorInvalidUIElementObserver, -25203);
PUBLISHED(::kAXErrorCannotComplete, -25204);
PUBLISHED(::kAXErrorAttributeUnsupported, -25205);
PUBLISHED(::kAXErrorActionUnsupported, -25206);
PUBLISHED(::kAXErrorNotificationUnsupported, -25207);
PUBLISHED(::kAXErrorNotImplemented, -25208);
PUBLISHED(::kAXErrorNotificationAlreadyRegistered, -25209);
PUBLISHED(::kAXErrorNotificationNotRegistered, -25210);
PUBLISHED(::kAXErrorAPIDisabled, -25211);
PUBLISHED(::kAXErrorNoValue, -25212);
PUBLISHED(::kAXErrorParameterizedAttributeUnsupported, -25213);
PUBLISHED(::kAXErrorNotEnoughPrecision, -25214);
PUBLISHED(::kAXValueTypeCGPoint, 1);
PUBLISHED(::kAXValueTypeCGSize, 2);
PUBLISHED(::kAXValueTypeCGRect, 3);
PUBLISHED(::kAXValueTypeCFRange, 4);
PUBLISHED(::kAXValueTypeAXError, 5);
PUBLISHED(::kAXValueTypeIllegal, 0);

// Window lists, display errors, bitmaps.
PUBLISHED(::kCGWindowListOptionAll, 0);
PUBLISHED(::kCGWindowListOptionOnScreenOnly, 1 << 0);
PUBLISHED(::kCGWindowListOptionOnScreenAboveWindow, 1 << 1);
PUBLISHED(::kCGWindowListOptionOnScreenBelowWindow, 1 << 2);
PUBLISHED(::kCGWindowListOptionIncludingWindow, 1 << 3);
PUBLISHED(::kCGWindowListExcludeDesktopElements, 1 << 4);
PUBLISHED(kCGNullWindowID, 0);
PUBLISHED(kCGNullDirectDisplay, 0);
PUBLISHED(::kCGErrorSuccess, 0);
PUBLISHED(::kCGErrorFailure, 1000);
PUBLISHED(::kCGErrorIllegalArgument, 1001);
PUBLISHED(::kCGImageAlphaPremultipliedFirst, 2);
PUBLISHED(::kCGImageAlphaFirst, 4);
PUBLISHED(::kCGBitmapAlphaInfoMask, 0x1F);
PUBLISHED(::kCGBitmapByteOrderMask, 0x7000);
PUBLISHED(::kCGBitmapByteOrder32Little, 2 << 12);

// AppKit enumerations.
PUBLISHED(NSApplicationActivationPolicyRegular, 0);
PUBLISHED(NSApplicationActivationPolicyAccessory, 1);
PUBLISHED(NSApplicationActivationPolicyProhibited, 2);
// Newer than the oldest system the agent runs on: read only where the system has it, and only
// compared here.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunguarded-availability-new"
PUBLISHED(NSPasteboardAccessBehaviorDefault, 0);
PUBLISHED(NSPasteboardAccessBehaviorAsk, 1);
PUBLISHED(NSPasteboardAccessBehaviorAlwaysAllow, 2);
PUBLISHED(NSPasteboardAccessBehaviorAlwaysDeny, 3);
#pragma clang diagnostic pop

// The rest of every enumeration the back end's calls take, so that each value declared for
// them is checked.
PUBLISHED(::kCGEventTabletPointer, 23);
PUBLISHED(::kCGEventTabletProximity, 24);
PUBLISHED(::kCGEventTapDisabledByTimeout, 0xFFFFFFFE);
PUBLISHED(::kCGEventTapDisabledByUserInput, 0xFFFFFFFF);
PUBLISHED(::kCGAnnotatedSessionEventTap, 2);
PUBLISHED(::kCGImageAlphaNone, 0);
PUBLISHED(::kCGImageAlphaPremultipliedLast, 1);
PUBLISHED(::kCGImageAlphaLast, 3);
PUBLISHED(::kCGImageAlphaNoneSkipLast, 5);
PUBLISHED(::kCGImageAlphaNoneSkipFirst, 6);
PUBLISHED(::kCGImageAlphaOnly, 7);
PUBLISHED(::kCGBitmapFloatComponents, 1 << 8);
PUBLISHED(::kCGBitmapByteOrderDefault, 0 << 12);
PUBLISHED(::kCGBitmapByteOrder16Little, 1 << 12);
PUBLISHED(::kCGBitmapByteOrder16Big, 3 << 12);
PUBLISHED(::kCGBitmapByteOrder32Big, 4 << 12);
PUBLISHED(::kCGRenderingIntentDefault, 0);
PUBLISHED(::kCGRenderingIntentAbsoluteColorimetric, 1);
PUBLISHED(::kCGRenderingIntentRelativeColorimetric, 2);
PUBLISHED(::kCGRenderingIntentPerceptual, 3);
PUBLISHED(::kCGRenderingIntentSaturation, 4);
PUBLISHED(::kCGBlendModeNormal, 0);
PUBLISHED(::kCGBlendModeClear, 16);
PUBLISHED(::kCGBlendModeCopy, 17);
PUBLISHED(::kCFNumberSInt8Type, 1);
PUBLISHED(::kCFNumberSInt16Type, 2);
PUBLISHED(::kCFNumberSInt32Type, 3);
PUBLISHED(::kCFNumberSInt64Type, 4);
PUBLISHED(::kCFNumberFloat32Type, 5);
PUBLISHED(::kCFNumberFloat64Type, 6);
PUBLISHED(::kCFNumberCharType, 7);
PUBLISHED(::kCFNumberShortType, 8);
PUBLISHED(::kCFNumberIntType, 9);
PUBLISHED(::kCFNumberLongType, 10);
PUBLISHED(::kCFNumberLongLongType, 11);
PUBLISHED(::kCFNumberFloatType, 12);
PUBLISHED(::kCFNumberDoubleType, 13);
PUBLISHED(::kCFNumberCFIndexType, 14);
PUBLISHED(::kCFNumberNSIntegerType, 15);
PUBLISHED(::kCFNumberCGFloatType, 16);
PUBLISHED(::kCFStringEncodingASCII, 0x0600);
PUBLISHED(::kCFStringEncodingUTF8, 0x08000100);
PUBLISHED(::kCFRunLoopRunFinished, 1);
PUBLISHED(::kCFRunLoopRunStopped, 2);
PUBLISHED(::kCFRunLoopRunTimedOut, 3);
PUBLISHED(::kCFRunLoopRunHandledSource, 4);
PUBLISHED(::kAXCopyMultipleAttributeOptionStopOnError, 0x1);
PUBLISHED(NSApplicationActivateAllWindows, 1 << 0);
PUBLISHED(NSCompositingOperationClear, 0);
PUBLISHED(NSCompositingOperationCopy, 1);
PUBLISHED(NSCompositingOperationSourceOver, 2);
PUBLISHED(NSImageInterpolationDefault, 0);
PUBLISHED(NSImageInterpolationNone, 1);
PUBLISHED(NSImageInterpolationLow, 2);
PUBLISHED(NSImageInterpolationHigh, 3);
PUBLISHED(NSImageInterpolationMedium, 4);
PUBLISHED(NSBitmapImageFileTypeTIFF, 0);
PUBLISHED(NSBitmapImageFileTypeBMP, 1);
PUBLISHED(NSBitmapImageFileTypeGIF, 2);
PUBLISHED(NSBitmapImageFileTypeJPEG, 3);
PUBLISHED(NSBitmapImageFileTypePNG, 4);
PUBLISHED(NSBitmapImageFileTypeJPEG2000, 5);
PUBLISHED(::kCFNotFound, -1);
PUBLISHED(NSUTF8StringEncoding, 4);
// Declared so that a use of it warns: it no longer does anything.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
PUBLISHED(NSApplicationActivateIgnoringOtherApps, 1 << 1);
#pragma clang diagnostic pop

// Dispatch times.
PUBLISHED(DISPATCH_TIME_NOW, 0);
PUBLISHED(DISPATCH_TIME_FOREVER, ~0ull);
PUBLISHED(NSEC_PER_SEC, 1000000000);
PUBLISHED(NSEC_PER_MSEC, 1000000);
