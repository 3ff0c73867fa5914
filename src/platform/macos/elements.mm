// Elements on macOS: each seam function in an autorelease pool around its rules in
// element_rules.cpp, which read, act and watch through the Accessibility layer (accessibility.mm).
#include "platform/elements.h"
#include "platform/macos/element_rules.h"

namespace platform {

// Accessibility keeps no connection to make ready: each call reaches the application directly.
void prepareElements()
{
}

Result<ElementTree> snapshotElements(const ElementWindow& window, const std::string* start, const ElementLimits& limits)
{
    @autoreleasepool {
        return macos::snapshotElements(window, start, limits);
    }
}

Result<Element> readElement(const std::string& ref)
{
    @autoreleasepool {
        return macos::readElement(ref);
    }
}

Status performElementAction(const std::string& ref, const std::string& action)
{
    @autoreleasepool {
        return macos::performElementAction(ref, action);
    }
}

Status setElementValue(const std::string& ref, const std::string& value)
{
    @autoreleasepool {
        return macos::setElementValue(ref, value);
    }
}

// A stop is seen when the wait returns (at most its deadline, which waitFor keeps short).
Result<bool> waitForElementChange(const ElementWindow& window, std::chrono::steady_clock::time_point deadline,
                                  bool (*)())
{
    @autoreleasepool {
        return macos::waitForElementChange(window, deadline);
    }
}

}  // namespace platform
