// The window list from Quartz Window Services, each window's dictionary handed to the window
// rules as plain values under the window server's own key strings; the minimised windows and the
// focused one, which only Accessibility tells apart.
#include "platform/windows.h"
#include "platform/macos/ax.h"
#include "platform/macos/request_budget.h"
#include "platform/macos/runloop.h"
#include "platform/macos/session.h"
#include "platform/macos/window_rules.h"

#import <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <chrono>
#include <set>

namespace platform {

using macos::WindowDictionary;
using macos::WindowValue;
using macos::utf8;

static WindowDictionary propertiesOf(CFDictionaryRef dictionary);

// Numbers, Booleans, text and nested dictionaries (the bounds) carry over; anything else is
// kept as a key without a value.
static WindowValue propertyOf(CFTypeRef value)
{
    WindowValue property;
    if (!value) return property;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID()) {
        property.value = static_cast<bool>(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
    } else if (type == CFNumberGetTypeID()) {
        double number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
        property.value = number;
    } else if (type == CFStringGetTypeID()) {
        property.value = utf8(static_cast<CFStringRef>(value));
    } else if (type == CFDictionaryGetTypeID()) {
        property.value = propertiesOf(static_cast<CFDictionaryRef>(value));
    }
    return property;
}

// The bounds as Apple documents reading them: CGRectMakeWithDictionaryRepresentation, not the
// dictionary's keys, which are the encoding's own business. Passed on under the key names the
// seam defines; a dictionary that holds no rectangle gives a key without a value.
static WindowValue boundsOf(CFTypeRef value)
{
    WindowValue property;
    CGRect rect = CGRectZero;
    if (!value || CFGetTypeID(value) != CFDictionaryGetTypeID() ||
        !CGRectMakeWithDictionaryRepresentation(static_cast<CFDictionaryRef>(value), &rect))
        return property;
    property.value = WindowDictionary{{"X", {rect.origin.x}},
                                      {"Y", {rect.origin.y}},
                                      {"Width", {rect.size.width}},
                                      {"Height", {rect.size.height}}};
    return property;
}

static WindowDictionary propertiesOf(CFDictionaryRef dictionary)
{
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    WindowDictionary properties;
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef key = static_cast<CFTypeRef>(keys[static_cast<size_t>(i)]);
        if (!key || CFGetTypeID(key) != CFStringGetTypeID()) continue;
        const CFTypeRef value = static_cast<CFTypeRef>(values[static_cast<size_t>(i)]);
        // The window server's own key (a CFString), not the seam's spelling of it.
        properties.emplace_back(utf8(static_cast<CFStringRef>(key)),
                                CFEqual(key, ::kCGWindowBounds) ? boundsOf(value) : propertyOf(value));
    }
    return properties;
}

static std::optional<std::vector<WindowDictionary>> onScreenEntries()
{
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
    CFArrayRef list = CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                                                 kCGNullWindowID);
    if (!list) return std::nullopt;
    std::vector<WindowDictionary> windows;
    const CFIndex count = CFArrayGetCount(list);
    windows.reserve(static_cast<size_t>(count));
    for (CFIndex i = 0; i < count; ++i) {
        const CFTypeRef window = CFArrayGetValueAtIndex(list, i);
        // Every element is a window's dictionary; anything else would be a window without properties.
        WindowDictionary properties = window && CFGetTypeID(window) == CFDictionaryGetTypeID()
                                          ? propertiesOf(static_cast<CFDictionaryRef>(window))
                                          : WindowDictionary{};
        windows.push_back(std::move(properties));
    }
    CFRelease(list);
    return windows;
    }
}

// How long asking every regular application for its minimised windows may take in all: each
// busy application may take the messaging limit for each request, one after another.
static constexpr auto minimisedScanTotal = std::chrono::seconds(2);
static constexpr auto requestLimit = std::chrono::seconds(1);

// Whether the element's minimised attribute is true, asked within the budget; false when the
// budget is spent.
static bool minimised(AXUIElementRef element, const macos::RequestBudget& budget)
{
    const auto limit = budget.limitAt(macos::RequestBudget::Clock::now());
    if (!limit) return false;
    AXUIElementSetMessagingTimeout(element, *limit);
    CFTypeRef value = nullptr;
    const bool yes = AXUIElementCopyAttributeValue(element, kAXMinimizedAttribute, &value) == kAXErrorSuccess && value &&
                     CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    if (value) CFRelease(value);
    return yes;
}

// The numbers of the windows that the regular applications' Accessibility elements report
// minimised. The applications are asked one after another within minimisedScanTotal in all: an
// application not asked, or not answering, before the time is up has none of its minimised
// windows reported (its windows on screen are listed all the same).
static std::set<CGWindowID> minimisedWindowNumbers()
{
    std::set<CGWindowID> numbers;
    macos::catchUp();
    macos::limitMessaging();
    const macos::RequestBudget budget(macos::RequestBudget::Clock::now(), minimisedScanTotal, requestLimit);
    for (NSRunningApplication* running in [NSWorkspace sharedWorkspace].runningApplications) {
        if (running.activationPolicy != NSApplicationActivationPolicyRegular) continue;
        const auto limit = budget.limitAt(macos::RequestBudget::Clock::now());
        if (!limit) break;
        AXUIElementRef application = AXUIElementCreateApplication(running.processIdentifier);
        if (!application) continue;
        AXUIElementSetMessagingTimeout(application, *limit);
        CFTypeRef windows = nullptr;
        if (AXUIElementCopyAttributeValue(application, kAXWindowsAttribute, &windows) == kAXErrorSuccess && windows &&
            CFGetTypeID(windows) == CFArrayGetTypeID()) {
            const CFArrayRef list = static_cast<CFArrayRef>(windows);
            for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
                const CFTypeRef window = CFArrayGetValueAtIndex(list, i);
                if (!window || CFGetTypeID(window) != AXUIElementGetTypeID()) continue;
                const auto element = static_cast<AXUIElementRef>(window);
                if (minimised(element, budget))
                    if (const auto number = macos::windowNumber(element)) numbers.insert(*number);
            }
        }
        if (windows) CFRelease(windows);
        CFRelease(application);
    }
    return numbers;
}

// The window list keeps minimised windows among those off screen, with the same properties as on
// screen; which of them are minimised (rather than on another Space or of a hidden application)
// only Accessibility says.
static std::optional<std::vector<WindowDictionary>> minimisedEntries()
{
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        const std::set<CGWindowID> minimised = minimisedWindowNumbers();
        std::vector<WindowDictionary> windows;
        if (minimised.empty()) return windows;
        CFArrayRef list = CGWindowListCopyWindowInfo(kCGWindowListOptionAll | kCGWindowListExcludeDesktopElements,
                                                     kCGNullWindowID);
        if (!list) return std::nullopt;
        for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
            const CFTypeRef window = CFArrayGetValueAtIndex(list, i);
            if (!window || CFGetTypeID(window) != CFDictionaryGetTypeID()) continue;
            const auto dictionary = static_cast<CFDictionaryRef>(window);
            const CFTypeRef number = CFDictionaryGetValue(dictionary, ::kCGWindowNumber);
            int64_t value = 0;
            if (!number || CFGetTypeID(number) != CFNumberGetTypeID() ||
                !CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &value) || value < 0 ||
                value > UINT32_MAX || !minimised.count(static_cast<CGWindowID>(value)))
                continue;
            windows.push_back(propertiesOf(dictionary));
        }
        CFRelease(list);
        return windows;
    }
}

// The focused window of the application that receives key events. The frontmost application is
// one of the properties AppKit updates only as the main run loop turns, hence the turn first.
std::optional<uint32_t> focusedWindow()
{
    if (macos::outsideLoginSession()) return std::nullopt;
    @autoreleasepool {
        macos::catchUp();
        macos::limitMessaging();
        NSRunningApplication* front = [NSWorkspace sharedWorkspace].frontmostApplication;
        if (!front) return std::nullopt;
        AXUIElementRef application = AXUIElementCreateApplication(front.processIdentifier);
        if (!application) return std::nullopt;
        CFTypeRef window = nullptr;
        const AXError error = AXUIElementCopyAttributeValue(application, kAXFocusedWindowAttribute, &window);
        CFRelease(application);
        if (error != kAXErrorSuccess || !window) {
            if (window) CFRelease(window);
            return std::nullopt;
        }
        std::optional<CGWindowID> number;
        if (CFGetTypeID(window) == AXUIElementGetTypeID()) number = macos::windowNumber(static_cast<AXUIElementRef>(window));
        CFRelease(window);
        return number;
    }
}

Result<std::vector<Window>> onScreenWindows()
{
    if (const auto& reason = macos::outsideLoginSession()) return failure(Fault::noDesktop, *reason);
    const auto entries = onScreenEntries();
    if (!entries) return failure(Fault::noDesktop, "the window server gives no window list");
    return macos::applicationWindows(*entries, focusedWindow(), false);
}

Result<std::vector<Window>> minimisedWindows()
{
    if (const auto& reason = macos::outsideLoginSession()) return failure(Fault::noDesktop, *reason);
    const auto entries = minimisedEntries();
    if (!entries) return failure(Fault::noDesktop, "the window server gives no window list");
    return macos::applicationWindows(*entries, focusedWindow(), true);
}

}  // namespace platform
