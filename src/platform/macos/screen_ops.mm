// Screen-level services on macOS: whether there is a display, a screen image through
// ScreenCaptureKit's display filters (one per display the rectangle touches, put together), keys
// by the names other desktops give them, and the pause between paced events.
#include "platform/capture.h"
#include "platform/events.h"
#include "platform/macos/completion.h"
#include "platform/macos/screen_images.h"
#include "platform/macos/screenshot.h"
#include "platform/macos/session.h"
#include "platform/screens.h"

#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

// Quartz Display Services ask the window server, so the answer is current without an event loop.
std::optional<std::string> displayUnavailable()
{
    if (const auto& reason = macos::outsideLoginSession()) return reason;
    @autoreleasepool {
        uint32_t count = 0;
        if (CGGetActiveDisplayList(0, nullptr, &count) != kCGErrorSuccess || count == 0)
            return std::string("no display");
        return std::nullopt;
    }
}

// The shareable content's displays with their frames (global display coordinates, points),
// within the capture wait; nothing on error.
static std::optional<std::vector<SCDisplay*>> shareableDisplays()
{
    auto completion = std::make_shared<macos::Completion<std::vector<SCDisplay*>>>();
    [SCShareableContent getShareableContentExcludingDesktopWindows:NO
                                               onScreenWindowsOnly:YES
                                                 completionHandler:^(SCShareableContent* content, NSError* error) {
                                                     if (!content || error) {
                                                         macos::fail(*completion);
                                                         return;
                                                     }
                                                     std::vector<SCDisplay*> displays;
                                                     for (SCDisplay* display in content.displays) displays.push_back(display);
                                                     macos::deliver(*completion, std::move(displays));
                                                 }];
    return macos::await(*completion);
}

// What the screens show in the area: each display the area touches is captured for its part
// (every application's windows, menus, the Dock, the desktop and the pointer) at that part's
// share of the pixels, and the parts are put together; what no display shows is black. Every
// wait is bounded as a window capture's are; a part that cannot be captured fails the whole.
std::optional<Image> captureScreenImage(const Rect& area, int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        const auto displays = shareableDisplays();
        if (!displays) return std::nullopt;
        std::vector<Rect> frames;
        for (SCDisplay* display : *displays) {
            const CGRect f = display.frame;
            frames.push_back({f.origin.x, f.origin.y, f.size.width, f.size.height});
        }
        const std::vector<macos::DisplayPart> parts = macos::displayParts(area, width, height, frames);
        if (parts.empty()) return std::nullopt;
        Image image = macos::blackImage(static_cast<int>(width), static_cast<int>(height));
        for (const macos::DisplayPart& part : parts) {
            SCContentFilter* filter = [[SCContentFilter alloc] initWithDisplay:(*displays)[part.display]
                                                              excludingWindows:@[]];
            SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
            configuration.sourceRect =
                CGRectMake(part.source.x, part.source.y, part.source.width, part.source.height);
            configuration.width = static_cast<size_t>(part.width);
            configuration.height = static_cast<size_t>(part.height);
            configuration.showsCursor = YES;
            const std::optional<Image> captured = macos::screenshot(filter, configuration);
            if (!captured) return std::nullopt;
            macos::placeImage(image, *captured, part.x, part.y);
        }
        return image;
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
