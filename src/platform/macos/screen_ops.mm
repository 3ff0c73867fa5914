// Screen-level services on macOS: whether there is a display, a screen image through
// ScreenCaptureKit's display filter, keys by the names other desktops give them, and the pause
// between paced events.
#include "platform/capture.h"
#include "platform/events.h"
#include "platform/macos/completion.h"
#include "platform/macos/screenshot.h"
#include "platform/screens.h"

#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <chrono>
#include <memory>
#include <thread>

namespace platform {

// Quartz Display Services ask the window server, so the answer is current without an event loop.
std::optional<std::string> displayUnavailable()
{
    @autoreleasepool {
        uint32_t count = 0;
        if (CGGetActiveDisplayList(0, nullptr, &count) != kCGErrorSuccess || count == 0)
            return std::string("no display");
        return std::nullopt;
    }
}

// The display whose frame (global display coordinates, points) holds the area's centre; the
// first display when none does.
static SCDisplay* displayUnder(SCShareableContent* content, const Rect& area)
{
    const double x = area.x + area.width / 2, y = area.y + area.height / 2;
    for (SCDisplay* display in content.displays) {
        const CGRect f = display.frame;
        if (x >= f.origin.x && x < f.origin.x + f.size.width && y >= f.origin.y && y < f.origin.y + f.size.height)
            return display;
    }
    return content.displays.count ? [content.displays objectAtIndex:0] : nil;
}

// The shareable content's display under the area, within the capture wait; nil on error.
static SCDisplay* shareableDisplay(const Rect& area)
{
    auto completion = std::make_shared<macos::Completion<SCDisplay*>>();
    // A copy for the handler, which may run after the caller's rectangle is gone.
    const Rect where = area;
    [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                               onScreenWindowsOnly:YES
                                                 completionHandler:^(SCShareableContent* content, NSError* error) {
                                                     SCDisplay* display = content && !error ? displayUnder(content, where) : nil;
                                                     if (display)
                                                         macos::deliver(*completion, std::move(display));
                                                     else
                                                         macos::fail(*completion);
                                                 }];
    return macos::await(*completion).value_or(nil);
}

// One display's content (every application's windows, menus, the Dock, the desktop and the
// pointer) in the part of the area on that display: the display under the area's centre. Both
// waits are bounded as a window capture's are.
std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height)
{
    if (width < 1 || height < 1) return std::nullopt;
    @autoreleasepool {
        SCDisplay* display = shareableDisplay(area);
        if (!display) return std::nullopt;
        SCContentFilter* filter = [[SCContentFilter alloc] initWithDisplay:display excludingWindows:@[]];
        SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
        // In points of the display, from its top-left corner.
        const CGRect frame = display.frame;
        configuration.sourceRect = CGRectMake(area.x - frame.origin.x, area.y - frame.origin.y, area.width, area.height);
        configuration.width = static_cast<size_t>(width);
        configuration.height = static_cast<size_t>(height);
        configuration.showsCursor = YES;

        return macos::screenshot(filter, configuration);
    }
}

struct PlatformKey {
    std::string_view name;
    uint16_t code;
    uint64_t modifierFlag;
};

// Keys beyond the agent's own names, by the names X11 keysyms give them, so that a combination
// written for one desktop works on the other; virtual key codes of the ANSI keyboard as the
// system's keyboard layout header numbers them. The right-hand modifiers hold the same flags as
// the left-hand ones.
static constexpr PlatformKey platformKeys[] = {
    {"Return", 0x24, 0},       {"Tab", 0x30, 0},          {"BackSpace", 0x33, 0},     {"Escape", 0x35, 0},
    {"Delete", 0x75, 0},       {"Home", 0x73, 0},         {"End", 0x77, 0},           {"Prior", 0x74, 0},
    {"Page_Up", 0x74, 0},      {"Next", 0x79, 0},         {"Page_Down", 0x79, 0},     {"Left", 0x7B, 0},
    {"Right", 0x7C, 0},        {"Down", 0x7D, 0},         {"Up", 0x7E, 0},            {"Help", 0x72, 0},
    {"Insert", 0x72, 0},       {"F13", 0x69, 0},          {"F14", 0x6B, 0},           {"F15", 0x71, 0},
    {"F16", 0x6A, 0},          {"F17", 0x40, 0},          {"F18", 0x4F, 0},           {"F19", 0x50, 0},
    {"F20", 0x5A, 0},          {"KP_0", 0x52, 0},         {"KP_1", 0x53, 0},          {"KP_2", 0x54, 0},
    {"KP_3", 0x55, 0},         {"KP_4", 0x56, 0},         {"KP_5", 0x57, 0},          {"KP_6", 0x58, 0},
    {"KP_7", 0x59, 0},         {"KP_8", 0x5B, 0},         {"KP_9", 0x5C, 0},          {"KP_Decimal", 0x41, 0},
    {"KP_Multiply", 0x43, 0},  {"KP_Add", 0x45, 0},       {"KP_Subtract", 0x4E, 0},   {"KP_Divide", 0x4B, 0},
    {"KP_Enter", 0x4C, 0},     {"KP_Equal", 0x51, 0},     {"Clear", 0x47, 0},         {"Num_Lock", 0x47, 0},
    {"Shift_L", 0x38, kCGEventFlagMaskShift},              {"Shift_R", 0x3C, kCGEventFlagMaskShift},
    {"Control_L", 0x3B, kCGEventFlagMaskControl},          {"Control_R", 0x3E, kCGEventFlagMaskControl},
    {"Alt_L", 0x3A, kCGEventFlagMaskAlternate},            {"Alt_R", 0x3D, kCGEventFlagMaskAlternate},
    {"Super_L", 0x37, kCGEventFlagMaskCommand},            {"Super_R", 0x36, kCGEventFlagMaskCommand},
    {"Meta_L", 0x37, kCGEventFlagMaskCommand},             {"Meta_R", 0x36, kCGEventFlagMaskCommand},
    {"Caps_Lock", 0x39, kCGEventFlagMaskAlphaShift},
};

std::optional<NamedKey> keyNamed(std::string_view name)
{
    for (const PlatformKey& key : platformKeys)
        if (key.name == name) return NamedKey{key.code, key.modifierFlag};
    return std::nullopt;
}

// A platform key's code is its virtual key code.
EventRef createNamedKeyEvent(EventSource* source, uint32_t code, bool keyDown)
{
    if (code > 0xFFFF) return nullptr;
    return createKeyboardEvent(source, static_cast<uint16_t>(code), keyDown);
}

void sleepFor(double seconds)
{
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
