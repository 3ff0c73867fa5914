// The thin layer over the Accessibility interface of ApplicationServices: framework calls only,
// one per function; how they are used is window_rules.cpp's and element_rules.cpp's.
#include "platform/macos/ax.h"
#include "platform/macos/ax_layer.h"

#include "platform/apps.h"

#include <ApplicationServices/ApplicationServices.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

std::string utf8(CFStringRef text)
{
    const CFIndex length = CFStringGetLength(text);
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8);
    if (capacity == kCFNotFound) return {};
    std::string bytes(static_cast<size_t>(capacity), '\0');
    CFIndex used = 0;
    // A lone surrogate, which UTF-8 cannot carry, becomes '?'.
    CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false,
                     reinterpret_cast<UInt8*>(bytes.data()), capacity, &used);
    bytes.resize(static_cast<size_t>(used));
    return bytes;
}

static CFStringRef createString(const std::string& text)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

static AXOutcome outcomeOf(AXError error)
{
    switch (error) {
    case kAXErrorSuccess: return AXOutcome::success;
    case kAXErrorInvalidUIElement: return AXOutcome::invalidElement;
    case kAXErrorAPIDisabled: return AXOutcome::notTrusted;
    case kAXErrorCannotComplete: return AXOutcome::cannotComplete;
    case kAXErrorActionUnsupported:
    case kAXErrorAttributeUnsupported: return AXOutcome::unsupported;
    default: return AXOutcome::failure;
    }
}

// One entry of a multiple-attribute reply; an error in place of a value is none.
static AXAnswer answerOf(CFTypeRef value)
{
    AXAnswer answer;
    if (!value) return answer;
    const CFTypeID type = CFGetTypeID(value);
    if (type == AXValueGetTypeID()) {
        const auto axValue = static_cast<AXValueRef>(value);
        CGPoint point{};
        CGSize size{};
        if (AXValueGetType(axValue) == kAXValueTypeCGPoint && AXValueGetValue(axValue, kAXValueTypeCGPoint, &point)) {
            answer.kind = AXAnswer::Kind::point;
            answer.point = {point.x, point.y};
        } else if (AXValueGetType(axValue) == kAXValueTypeCGSize && AXValueGetValue(axValue, kAXValueTypeCGSize, &size)) {
            answer.kind = AXAnswer::Kind::size;
            answer.size = {size.width, size.height};
        } else if (AXValueGetType(axValue) != kAXValueTypeAXError) {
            answer.kind = AXAnswer::Kind::other;
        }
    } else if (type == CFStringGetTypeID()) {
        answer.kind = AXAnswer::Kind::text;
        answer.text = utf8(static_cast<CFStringRef>(value));
    } else if (type == CFBooleanGetTypeID()) {
        answer.kind = AXAnswer::Kind::boolean;
        answer.boolean = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    } else if (type == CFNumberGetTypeID()) {
        answer.kind = AXAnswer::Kind::number;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &answer.number);
    } else if (type == CFArrayGetTypeID()) {
        answer.kind = AXAnswer::Kind::elements;
        const auto list = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0, n = CFArrayGetCount(list); i < n; ++i) {
            const CFTypeRef item = CFArrayGetValueAtIndex(list, i);
            if (!item || CFGetTypeID(item) != AXUIElementGetTypeID()) continue;
            // The list owns its elements; each owner takes a reference of its own.
            CFRetain(item);
            answer.elements.emplace_back(new AXElement{static_cast<AXUIElementRef>(item)});
        }
    } else {
        answer.kind = AXAnswer::Kind::other;
    }
    return answer;
}

bool accessibilityTrusted()
{
    return AXIsProcessTrusted();
}

AXOutcome copyAttributes(const AXElement& element, const std::vector<std::string>& names, std::vector<AXAnswer>& answers)
{
    @autoreleasepool {
        std::vector<CFStringRef> strings;
        for (const std::string& name : names) strings.push_back(createString(name));
        const bool made = std::find(strings.begin(), strings.end(), nullptr) == strings.end();
        CFArrayRef list = made ? CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(strings.data()),
                                               static_cast<CFIndex>(strings.size()), &kCFTypeArrayCallBacks)
                               : nullptr;
        for (CFStringRef string : strings)
            if (string) CFRelease(string);
        if (!list) return AXOutcome::failure;
        CFArrayRef values = nullptr;
        const AXError error = AXUIElementCopyMultipleAttributeValues(element.element, list, 0, &values);
        CFRelease(list);
        if (error != kAXErrorSuccess || !values) {
            if (values) CFRelease(values);
            return error != kAXErrorSuccess ? outcomeOf(error) : AXOutcome::failure;
        }
        answers.clear();
        for (CFIndex i = 0, n = CFArrayGetCount(values); i < n; ++i) answers.push_back(answerOf(CFArrayGetValueAtIndex(values, i)));
        CFRelease(values);
        return AXOutcome::success;
    }
}

std::vector<std::string> copyActionNames(const AXElement& element)
{
    @autoreleasepool {
        std::vector<std::string> actions;
        CFArrayRef names = nullptr;
        if (AXUIElementCopyActionNames(element.element, &names) == kAXErrorSuccess && names) {
            for (CFIndex i = 0, n = CFArrayGetCount(names); i < n; ++i) {
                const CFTypeRef name = CFArrayGetValueAtIndex(names, i);
                if (name && CFGetTypeID(name) == CFStringGetTypeID()) actions.push_back(utf8(static_cast<CFStringRef>(name)));
            }
        }
        if (names) CFRelease(names);
        return actions;
    }
}

bool isSettable(const AXElement& element, const std::string& attribute)
{
    CFStringRef name = createString(attribute);
    if (!name) return false;
    Boolean can = false;
    const AXError error = AXUIElementIsAttributeSettable(element.element, name, &can);
    CFRelease(name);
    return error == kAXErrorSuccess && can;
}

AXOutcome performAction(AXElement& element, const std::string& action)
{
    CFStringRef name = createString(action);
    if (!name) return AXOutcome::failure;
    const AXError error = AXUIElementPerformAction(element.element, name);
    CFRelease(name);
    return outcomeOf(error);
}

// Writes a value the caller made, and releases it.
static AXOutcome setValue(AXElement& element, const std::string& attribute, CFTypeRef value)
{
    CFStringRef name = createString(attribute);
    if (!name || !value) {
        if (name) CFRelease(name);
        if (value) CFRelease(value);
        return AXOutcome::failure;
    }
    const AXError error = AXUIElementSetAttributeValue(element.element, name, value);
    CFRelease(name);
    CFRelease(value);
    return outcomeOf(error);
}

AXOutcome setBoolean(AXElement& element, const std::string& attribute, bool value)
{
    return setValue(element, attribute, CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse));
}

AXOutcome setText(AXElement& element, const std::string& attribute, const std::string& value)
{
    return setValue(element, attribute, createString(value));
}

AXOutcome setNumber(AXElement& element, const std::string& attribute, double value)
{
    return setValue(element, attribute, CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &value));
}

size_t elementHash(const AXElement& element)
{
    return static_cast<size_t>(CFHash(element.element));
}

bool sameElement(const AXElement& a, const AXElement& b)
{
    return CFEqual(a.element, b.element);
}

}  // namespace macos

// Owns an observer of one application, the notifications registered with it, and whether one came.
struct macos::AXWatch {
    AXObserverRef observer = nullptr;
    AXUIElementRef application = nullptr;
    std::vector<CFStringRef> registered;
    bool scheduled = false;
    bool noticed = false;
};

namespace macos {

static void noticed(AXObserverRef, AXUIElementRef, CFStringRef, void* watch)
{
    static_cast<AXWatch*>(watch)->noticed = true;
}

void AXWatchDeleter::operator()(AXWatch* watch) const noexcept
{
    if (!watch) return;
    if (watch->scheduled)
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(watch->observer), kCFRunLoopDefaultMode);
    for (CFStringRef name : watch->registered) {
        AXObserverRemoveNotification(watch->observer, watch->application, name);
        CFRelease(name);
    }
    if (watch->application) CFRelease(watch->application);
    if (watch->observer) CFRelease(watch->observer);
    delete watch;
}

AXWatchRef watchApplication(int32_t pid, const std::vector<std::string>& notifications)
{
    @autoreleasepool {
        limitMessaging();
        AXWatchRef watch(new AXWatch);
        if (AXObserverCreate(static_cast<pid_t>(pid), noticed, &watch->observer) != kAXErrorSuccess) watch->observer = nullptr;
        if (!watch->observer) return nullptr;
        watch->application = AXUIElementCreateApplication(static_cast<pid_t>(pid));
        if (!watch->application) return nullptr;
        for (const std::string& notification : notifications) {
            CFStringRef name = createString(notification);
            if (!name) continue;
            // An application may take some kinds and not others.
            if (AXObserverAddNotification(watch->observer, watch->application, name, watch.get()) == kAXErrorSuccess)
                watch->registered.push_back(name);
            else
                CFRelease(name);
        }
        if (watch->registered.empty()) return nullptr;
        CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(watch->observer), kCFRunLoopDefaultMode);
        watch->scheduled = true;
        return watch;
    }
}

bool awaitNotification(AXWatch& watch, double seconds)
{
    if (!watch.noticed && seconds > 0) CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, true);
    return std::exchange(watch.noticed, false);
}

}  // namespace macos
