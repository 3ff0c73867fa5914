// Elements on macOS: the Accessibility interface's UI elements of a window, read many attributes
// per call (AXUIElementCopyMultipleAttributeValues), with their action names, and acted on by
// action or by setting an attribute.
#include "platform/elements.h"
#include "platform/macos/ax.h"

#include <ApplicationServices/ApplicationServices.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace macos {

using platform::Fault;
using platform::failure;
using Clock = std::chrono::steady_clock;

// The attributes read for every element, in one call, in this order.
enum Attribute { role, subrole, title, description, value, position, size, enabled, focused, selected, expanded, children, attributeCount };

static CFStringRef attributeName(int attribute)
{
    switch (attribute) {
    case role: return CFSTR("AXRole");
    case subrole: return CFSTR("AXSubrole");
    case title: return CFSTR("AXTitle");
    case description: return CFSTR("AXDescription");
    case value: return CFSTR("AXValue");
    case position: return CFSTR("AXPosition");
    case size: return CFSTR("AXSize");
    case enabled: return CFSTR("AXEnabled");
    case focused: return CFSTR("AXFocused");
    case selected: return CFSTR("AXSelected");
    case expanded: return CFSTR("AXExpanded");
    default: return CFSTR("AXChildren");
    }
}

// The shared word of each AX role; roles not listed keep their own name.
static const std::map<std::string, std::string> sharedRoles = {
    {"AXWindow", "window"}, {"AXSheet", "dialog"}, {"AXDrawer", "dialog"}, {"AXPopover", "dialog"},
    {"AXButton", "button"}, {"AXMenuButton", "button"}, {"AXDisclosureTriangle", "button"},
    {"AXCheckBox", "check box"}, {"AXRadioButton", "radio button"}, {"AXTextField", "text field"},
    {"AXTextArea", "text field"}, {"AXSearchField", "text field"}, {"AXComboBox", "combo box"},
    {"AXPopUpButton", "combo box"}, {"AXMenu", "menu"}, {"AXMenuBar", "menu bar"}, {"AXMenuItem", "menu item"},
    {"AXMenuBarItem", "menu item"}, {"AXList", "list"}, {"AXTable", "table"}, {"AXOutline", "tree"},
    {"AXRow", "row"}, {"AXCell", "cell"}, {"AXTabGroup", "tab list"}, {"AXSlider", "slider"},
    {"AXIncrementor", "spin button"}, {"AXLink", "link"}, {"AXStaticText", "label"}, {"AXImage", "image"},
    {"AXGroup", "group"}, {"AXScrollArea", "group"}, {"AXSplitGroup", "group"}, {"AXLayoutArea", "group"},
    {"AXToolbar", "toolbar"}, {"AXScrollBar", "scroll bar"}, {"AXProgressIndicator", "progress bar"},
    {"AXWebArea", "document"}, {"AXHeading", "heading"}, {"AXApplication", "application"},
    {"AXSplitter", "separator"}, {"AXValueIndicator", "slider"},
};

// References handed out: "e<N>" names objects[N - 1], retained, for the life of the agent.
struct Table {
    std::vector<AXUIElementRef> objects;
    std::unordered_multimap<CFHashCode, size_t> byHash;
};
static std::mutex tableLock;
static Table table;

static std::string referenceOf(AXUIElementRef element)
{
    const CFHashCode hash = CFHash(element);
    const auto range = table.byHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (CFEqual(table.objects[it->second], element)) return "e" + std::to_string(it->second + 1);
    table.objects.push_back(static_cast<AXUIElementRef>(CFRetain(element)));
    table.byHash.emplace(hash, table.objects.size() - 1);
    return "e" + std::to_string(table.objects.size());
}

static AXUIElementRef objectOf(const std::string& ref)
{
    if (ref.size() < 2 || ref[0] != 'e' || ref.size() > 12) return nullptr;
    size_t index = 0;
    for (size_t i = 1; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return nullptr;
        index = index * 10 + size_t(ref[i] - '0');
    }
    return index >= 1 && index <= table.objects.size() ? table.objects[index - 1] : nullptr;
}

static std::string text(CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
    const auto string = static_cast<CFStringRef>(value);
    const CFIndex length = CFStringGetLength(string);
    const CFIndex most = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8);
    if (most == kCFNotFound) return {};
    std::string out(size_t(most), '\0');
    CFIndex used = 0;
    CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false,
                     reinterpret_cast<UInt8*>(out.data()), most, &used);
    out.resize(size_t(used));
    return out;
}

static std::optional<bool> boolean(CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFBooleanGetTypeID()) return std::nullopt;
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

static std::optional<double> number(CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
    double out = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &out);
    return out;
}

// Whether an entry of a multiple-attribute reply is an error in place of a value.
static bool failed(CFTypeRef value)
{
    return !value || (CFGetTypeID(value) == AXValueGetTypeID() &&
                      AXValueGetType(static_cast<AXValueRef>(value)) == kAXValueTypeAXError);
}

// One element's attributes and action names, as read.
struct Read {
    bool exists = false;
    std::string role, subrole, title, description;
    std::optional<std::string> value;
    std::optional<bool> enabled, focused, selected, expanded;
    std::optional<double> checkValue;
    platform::Rect frame;
    std::vector<AXUIElementRef> children;  // owned by the children array below
    CFArrayRef childArray = nullptr;
    std::vector<std::string> actionNames;

    Read() = default;
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read()
    {
        if (childArray) CFRelease(childArray);
    }
};

static CFArrayRef attributeList()
{
    static CFArrayRef list = [] {
        const void* names[attributeCount];
        for (int i = 0; i < attributeCount; ++i) names[i] = attributeName(i);
        return CFArrayCreate(kCFAllocatorDefault, names, attributeCount, &kCFTypeArrayCallBacks);
    }();
    return list;
}

static void readInto(AXUIElementRef element, Read& read)
{
    CFArrayRef values = nullptr;
    if (AXUIElementCopyMultipleAttributeValues(element, attributeList(), 0, &values) != kAXErrorSuccess || !values) {
        if (values) CFRelease(values);
        return;
    }
    const auto at = [&](int attribute) -> CFTypeRef {
        if (CFArrayGetCount(values) <= attribute) return nullptr;
        CFTypeRef value = CFArrayGetValueAtIndex(values, attribute);
        return failed(value) ? nullptr : value;
    };
    read.exists = at(role) != nullptr;
    read.role = text(at(role));
    read.subrole = text(at(subrole));
    read.title = text(at(title));
    read.description = text(at(description));
    if (CFTypeRef v = at(value)) {
        if (CFGetTypeID(v) == CFStringGetTypeID()) {
            read.value = text(v);
        } else if (const auto n = number(v)) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.15g", *n);
            read.value = buffer;
            read.checkValue = n;
        }
    }
    CGPoint origin{};
    CGSize extent{};
    if (CFTypeRef p = at(position); p && CFGetTypeID(p) == AXValueGetTypeID() &&
                                    AXValueGetValue(static_cast<AXValueRef>(p), kAXValueTypeCGPoint, &origin)) {
        if (CFTypeRef s = at(size); s && CFGetTypeID(s) == AXValueGetTypeID() &&
                                    AXValueGetValue(static_cast<AXValueRef>(s), kAXValueTypeCGSize, &extent))
            read.frame = {origin.x, origin.y, extent.width, extent.height};
    }
    read.enabled = boolean(at(enabled));
    read.focused = boolean(at(focused));
    read.selected = boolean(at(selected));
    read.expanded = boolean(at(expanded));
    if (CFTypeRef list = at(children); list && CFGetTypeID(list) == CFArrayGetTypeID()) {
        read.childArray = static_cast<CFArrayRef>(CFRetain(list));
        for (CFIndex i = 0, n = CFArrayGetCount(read.childArray); i < n; ++i)
            read.children.push_back(static_cast<AXUIElementRef>(const_cast<void*>(CFArrayGetValueAtIndex(read.childArray, i))));
    }
    CFRelease(values);
    CFArrayRef names = nullptr;
    if (AXUIElementCopyActionNames(element, &names) == kAXErrorSuccess && names) {
        for (CFIndex i = 0, n = CFArrayGetCount(names); i < n; ++i) read.actionNames.push_back(text(CFArrayGetValueAtIndex(names, i)));
    }
    if (names) CFRelease(names);
}

static bool has(const std::vector<std::string>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

static bool isSecure(const Read& read)
{
    return read.subrole == "AXSecureTextField";
}

static bool settable(AXUIElementRef element, CFStringRef attribute)
{
    Boolean can = false;
    return AXUIElementIsAttributeSettable(element, attribute, &can) == kAXErrorSuccess && can;
}

// The shared words of the element's actions.
static std::vector<std::string> sharedActions(AXUIElementRef element, const Read& read)
{
    std::vector<std::string> actions;
    const auto add = [&](const char* word) {
        if (!has(actions, word)) actions.emplace_back(word);
    };
    const bool toggles = read.role == "AXCheckBox" || read.role == "AXRadioButton";
    if (has(read.actionNames, "AXPress") || has(read.actionNames, "AXConfirm")) {
        add("press");
        if (toggles) add("toggle");
    }
    if (read.focused) add("focus");
    if (read.value && (read.role == "AXTextField" || read.role == "AXTextArea" || read.role == "AXSearchField" ||
                       read.role == "AXComboBox" || read.role == "AXSlider" || read.role == "AXIncrementor") &&
        settable(element, CFSTR("AXValue")))
        add("setValue");
    if (has(read.actionNames, "AXPick") || (read.selected && settable(element, CFSTR("AXSelected")))) add("select");
    if (read.expanded) add(*read.expanded ? "collapse" : "expand");
    if (has(read.actionNames, "AXScrollToVisible")) add("scrollTo");
    if (has(read.actionNames, "AXShowMenu")) add("showMenu");
    return actions;
}

static platform::Element elementOf(AXUIElementRef element, const Read& read)
{
    platform::Element out;
    out.ref = referenceOf(element);
    out.platformRole = read.role;
    const auto shared = sharedRoles.find(read.role);
    out.role = shared != sharedRoles.end() ? shared->second : read.role;
    if (read.role == "AXRadioButton" && read.subrole == "AXTabButton") out.role = "tab";
    if ((read.role == "AXWindow" && read.subrole == "AXDialog") || read.subrole == "AXSystemDialog") out.role = "dialog";
    out.name = !read.title.empty() ? read.title : read.description;
    if (!read.title.empty()) out.description = read.description;
    const bool toggles = read.role == "AXCheckBox" || read.role == "AXRadioButton";
    if (!isSecure(read) && !toggles) out.value = read.value;
    out.frame = read.frame;
    const auto state = [&](bool on, const char* word) {
        if (on) out.states.emplace_back(word);
    };
    state(read.enabled.value_or(true), "enabled");
    state(read.focused.has_value(), "focusable");
    state(read.focused.value_or(false), "focused");
    state(read.selected.has_value(), "selectable");
    state(read.selected.value_or(false), "selected");
    state(toggles && read.checkValue && *read.checkValue == 1, "checked");
    state(toggles && read.checkValue && *read.checkValue == 2, "mixed");
    state(read.expanded.has_value(), "expandable");
    state(read.expanded.value_or(false), "expanded");
    state(out.role == "text field", "editable");
    state(read.frame.width > 0 && read.frame.height > 0, "visible");
    state(read.frame.width > 0 && read.frame.height > 0, "showing");
    state(read.role == "AXTextArea", "multiline");
    state(isSecure(read), "password");
    out.actions = sharedActions(element, read);
    return out;
}

// The element and its descendants, `depth` levels down (negative: all), until the deadline.
static platform::Element walk(AXUIElementRef element, const Read& read, int depth, Clock::time_point deadline,
                              bool& complete)
{
    platform::Element out = elementOf(element, read);
    if (read.children.empty()) return out;
    if (depth == 0) {
        complete = false;
        return out;
    }
    for (AXUIElementRef child : read.children) {
        if (Clock::now() >= deadline) {
            complete = false;
            break;
        }
        Read childRead;
        readInto(child, childRead);
        if (!childRead.exists) continue;
        out.children.push_back(walk(child, childRead, depth < 0 ? -1 : depth - 1, deadline, complete));
    }
    return out;
}

// The window element of the window list's window; null when its application shows none.
static AXUIElementRef copyWindowElement(const platform::ElementWindow& window)
{
    limitMessaging();
    AXUIElementRef application = AXUIElementCreateApplication(pid_t(window.pid));
    if (!application) return nullptr;
    CFTypeRef windows = nullptr;
    AXUIElementRef found = nullptr;
    if (AXUIElementCopyAttributeValue(application, CFSTR("AXWindows"), &windows) == kAXErrorSuccess && windows &&
        CFGetTypeID(windows) == CFArrayGetTypeID()) {
        const auto list = static_cast<CFArrayRef>(windows);
        for (CFIndex i = 0, n = CFArrayGetCount(list); i < n && !found; ++i) {
            const auto candidate = static_cast<AXUIElementRef>(CFArrayGetValueAtIndex(list, i));
            if (windowNumber(candidate) == window.id) found = static_cast<AXUIElementRef>(CFRetain(candidate));
        }
    }
    if (windows) CFRelease(windows);
    CFRelease(application);
    return found;
}

static platform::Status outcome(AXError error)
{
    switch (error) {
    case kAXErrorSuccess: return {};
    case kAXErrorInvalidUIElement: return failure(Fault::gone, "the element is gone");
    case kAXErrorAPIDisabled: return failure(Fault::denied, "accessibility access is not granted");
    case kAXErrorCannotComplete: return failure(Fault::timedOut, "the application did not answer in time");
    case kAXErrorActionUnsupported:
    case kAXErrorAttributeUnsupported: return failure(Fault::unsupported, "the element does not offer this");
    default: return failure(Fault::refused, "the application refused");
    }
}

static platform::Status setBoolean(AXUIElementRef element, CFStringRef attribute, bool on)
{
    return outcome(AXUIElementSetAttributeValue(element, attribute, on ? kCFBooleanTrue : kCFBooleanFalse));
}

}  // namespace macos

namespace platform {

using namespace macos;

Result<ElementTree> snapshotElements(const ElementWindow& window, const std::string* start, const ElementLimits& limits)
{
    @autoreleasepool {
        if (!AXIsProcessTrusted()) return failure(Fault::denied, "accessibility access is not granted");
        std::lock_guard<std::mutex> hold(tableLock);
        AXUIElementRef top = nullptr;
        if (start) {
            top = objectOf(*start);
            if (!top) return failure(Fault::gone, "no such element");
            CFRetain(top);
        } else {
            top = copyWindowElement(window);
            if (!top) return failure(Fault::unsupported, "the window's application shows no element for this window");
        }
        Read read;
        readInto(top, read);
        if (!read.exists) {
            CFRelease(top);
            return failure(Fault::gone, start ? "no such element" : "the window's element is gone");
        }
        ElementTree tree;
        tree.root = walk(top, read, limits.depth, limits.deadline, tree.complete);
        CFRelease(top);
        return tree;
    }
}

Result<Element> readElement(const std::string& ref)
{
    @autoreleasepool {
        std::lock_guard<std::mutex> hold(tableLock);
        AXUIElementRef element = objectOf(ref);
        if (!element) return failure(Fault::gone, "no such element");
        Read read;
        readInto(element, read);
        if (!read.exists) return failure(Fault::gone, "the element is gone");
        return elementOf(element, read);
    }
}

Status performElementAction(const std::string& ref, const std::string& action)
{
    @autoreleasepool {
        std::lock_guard<std::mutex> hold(tableLock);
        AXUIElementRef element = objectOf(ref);
        if (!element) return failure(Fault::gone, "no such element");
        Read read;
        readInto(element, read);
        if (!read.exists) return failure(Fault::gone, "the element is gone");
        if (!has(sharedActions(element, read), action)) return failure(Fault::unsupported, "the element does not offer " + action);
        if (action == "press" || action == "toggle")
            return outcome(AXUIElementPerformAction(
                element, has(read.actionNames, "AXPress") ? CFSTR("AXPress") : CFSTR("AXConfirm")));
        if (action == "focus") return setBoolean(element, CFSTR("AXFocused"), true);
        if (action == "select") {
            if (has(read.actionNames, "AXPick")) return outcome(AXUIElementPerformAction(element, CFSTR("AXPick")));
            return setBoolean(element, CFSTR("AXSelected"), true);
        }
        if (action == "expand" || action == "collapse") return setBoolean(element, CFSTR("AXExpanded"), action == "expand");
        if (action == "scrollTo") return outcome(AXUIElementPerformAction(element, CFSTR("AXScrollToVisible")));
        if (action == "showMenu") return outcome(AXUIElementPerformAction(element, CFSTR("AXShowMenu")));
        return failure(Fault::unsupported, "the element does not offer " + action);
    }
}

Status setElementValue(const std::string& ref, const std::string& value)
{
    @autoreleasepool {
        std::lock_guard<std::mutex> hold(tableLock);
        AXUIElementRef element = objectOf(ref);
        if (!element) return failure(Fault::gone, "no such element");
        Read read;
        readInto(element, read);
        if (!read.exists) return failure(Fault::gone, "the element is gone");
        if (!has(sharedActions(element, read), "setValue")) return failure(Fault::unsupported, "the element takes no value");
        CFTypeRef newValue = nullptr;
        if (read.checkValue) {
            char* end = nullptr;
            const double n = std::strtod(value.c_str(), &end);
            if (value.empty() || !end || *end != '\0' || !std::isfinite(n)) return failure(Fault::invalid, "the element takes a number");
            newValue = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &n);
        } else {
            newValue = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(value.data()),
                                               CFIndex(value.size()), kCFStringEncodingUTF8, false);
        }
        if (!newValue) return failure(Fault::failed, "the value cannot be made");
        const AXError error = AXUIElementSetAttributeValue(element, CFSTR("AXValue"), newValue);
        CFRelease(newValue);
        return outcome(error);
    }
}

// Changes are not watched here (that would take an observer on the application's run loop): the
// caller looks again from time to time.
Result<bool> waitForElementChange(const ElementWindow&, std::chrono::steady_clock::time_point)
{
    return failure(Fault::unsupported, "changes of elements are not reported here");
}

}  // namespace platform
