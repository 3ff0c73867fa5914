// The thin layer over the Accessibility interface of ApplicationServices: framework calls only,
// one per function; how they are used is window_rules.cpp's.
#include "platform/macos/ax.h"
#include "platform/macos/ax_layer.h"

#include "platform/apps.h"

#include <ApplicationServices/ApplicationServices.h>

#include <mutex>

// Not part of the documented interface: the window-server number of a window element, the
// numbering of the window list.
extern "C" AXError _AXUIElementGetWindow(AXUIElementRef element, CGWindowID* window);

// Owns one reference to an application or window element.
struct macos::AXElement {
    AXUIElementRef element = nullptr;
};

namespace macos {

// One second: a request that needs a few answers of one application still ends in seconds when
// the application hangs. Set on the system-wide element, the limit applies to every element of
// this process (Apple's AXUIElementSetMessagingTimeout).
static constexpr float messagingTimeoutSeconds = 1.0f;

void limitMessaging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (AXUIElementRef systemWide = AXUIElementCreateSystemWide()) {
            AXUIElementSetMessagingTimeout(systemWide, messagingTimeoutSeconds);
            CFRelease(systemWide);
        }
    });
}

std::optional<CGWindowID> windowNumber(AXUIElementRef window)
{
    CGWindowID number = 0;
    if (_AXUIElementGetWindow(window, &number) != kAXErrorSuccess) return std::nullopt;
    return number;
}

static CFStringRef attributeName(AXAttribute attribute)
{
    return attribute == AXAttribute::position ? kAXPositionAttribute : kAXSizeAttribute;
}

void AXElementDeleter::operator()(AXElement* element) const noexcept
{
    if (element && element->element) CFRelease(element->element);
    delete element;
}

AXElementRef applicationElement(int32_t pid)
{
    @autoreleasepool {
        limitMessaging();
        AXUIElementRef application = ::AXUIElementCreateApplication(static_cast<pid_t>(pid));
        if (!application) return nullptr;
        // And on the element itself, should the process-wide limit not have been taken.
        AXUIElementSetMessagingTimeout(application, messagingTimeoutSeconds);
        return AXElementRef(new AXElement{application});
    }
}

std::optional<std::vector<AXElementRef>> copyWindows(const AXElement& application)
{
    @autoreleasepool {
        CFTypeRef value = nullptr;
        const AXError error = AXUIElementCopyAttributeValue(application.element, kAXWindowsAttribute, &value);
        if (error != kAXErrorSuccess || !value) {
            if (value) CFRelease(value);
            return std::nullopt;
        }
        std::optional<std::vector<AXElementRef>> windows;
        if (CFGetTypeID(value) == CFArrayGetTypeID()) {
            const CFArrayRef list = static_cast<CFArrayRef>(value);
            const CFIndex count = CFArrayGetCount(list);
            windows.emplace();
            windows->reserve(static_cast<size_t>(count));
            for (CFIndex i = 0; i < count; ++i) {
                const CFTypeRef window = CFArrayGetValueAtIndex(list, i);
                if (!window || CFGetTypeID(window) != AXUIElementGetTypeID()) {
                    windows.reset();
                    break;
                }
                // The list owns its elements; each owner takes a reference of its own.
                CFRetain(window);
                windows->emplace_back(new AXElement{static_cast<AXUIElementRef>(window)});
            }
        }
        CFRelease(value);
        return windows;
    }
}

std::optional<uint32_t> getWindowNumber(const AXElement& window)
{
    @autoreleasepool {
        CGWindowID number = 0;
        if (_AXUIElementGetWindow(window.element, &number) != kAXErrorSuccess) return std::nullopt;
        return number;
    }
}

// The accessibility interface publishes no minimum size for another application's window; the
// window server limits the size itself and the write reports what it did.
std::optional<platform::Size> minimumSize(const AXElement&)
{
    return std::nullopt;
}

std::optional<AXValue> copyAttributeValue(const AXElement& element, AXAttribute attribute)
{
    @autoreleasepool {
        CFTypeRef value = nullptr;
        const AXError error = AXUIElementCopyAttributeValue(element.element, attributeName(attribute), &value);
        if (error != kAXErrorSuccess) {
            if (value) CFRelease(value);
            return std::nullopt;
        }
        // A point or size that cannot be extracted stays (0, 0).
        AXValue result;
        CGPoint point = CGPointZero;
        CGSize size = CGSizeZero;
        const bool wrapped = value && CFGetTypeID(value) == AXValueGetTypeID();
        if (attribute == AXAttribute::position) {
            result.kind = AXValue::Kind::point;
            if (wrapped) AXValueGetValue(static_cast<AXValueRef>(value), kAXValueTypeCGPoint, &point);
            result.point = {point.x, point.y};
        } else {
            result.kind = AXValue::Kind::size;
            if (wrapped) AXValueGetValue(static_cast<AXValueRef>(value), kAXValueTypeCGSize, &size);
            result.size = {size.width, size.height};
        }
        if (value) CFRelease(value);
        return result;
    }
}

bool setAttributeValue(AXElement& element, AXAttribute attribute, const AXValue& value)
{
    @autoreleasepool {
        AXValueRef wrapped = nullptr;
        if (value.kind == AXValue::Kind::point) {
            const CGPoint point = CGPointMake(value.point.x, value.point.y);
            wrapped = AXValueCreate(kAXValueTypeCGPoint, &point);
        } else {
            const CGSize size = CGSizeMake(value.size.width, value.size.height);
            wrapped = AXValueCreate(kAXValueTypeCGSize, &size);
        }
        if (!wrapped) return false;
        const AXError error = AXUIElementSetAttributeValue(element.element, attributeName(attribute), wrapped);
        CFRelease(wrapped);
        return error == kAXErrorSuccess;
    }
}

// Through Accessibility, not activateWithOptions:. Since macOS 14 activation is cooperative: an
// application is activated only when the active one yields to it, and a request from a
// background process such as this one is ignored (NSApplicationActivateIgnoringOtherApps no
// longer has an effect). Setting the application element's "AXFrontmost" is honoured for a
// trusted process, so activation needs the Accessibility permission.
void setFrontmost(AXElement& application)
{
    @autoreleasepool {
        AXUIElementSetAttributeValue(application.element, kAXFrontmostAttribute, kCFBooleanTrue);
    }
}

void raise(AXElement& window)
{
    @autoreleasepool {
        AXUIElementPerformAction(window.element, kAXRaiseAction);
    }
}

void unminimize(AXElement& window)
{
    @autoreleasepool {
        AXUIElementSetAttributeValue(window.element, kAXMinimizedAttribute, kCFBooleanFalse);
    }
}

bool applicationRunning(int32_t pid)
{
    return platform::isRunningApplication(pid);
}

}  // namespace macos
