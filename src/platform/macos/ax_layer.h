// The thin layer over the Accessibility interface of ApplicationServices: another application's
// windows as elements, their attributes read and written one call each. Only framework calls
// live behind it (accessibility.mm); the rules of how deskhand uses them are in window_rules.cpp,
// and tests put a fake of this layer under those rules.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace macos {

// An application or window element; the layer defines it. Released by its owner.
struct AXElement;
struct AXElementDeleter {
    void operator()(AXElement* element) const noexcept;
};
using AXElementRef = std::unique_ptr<AXElement, AXElementDeleter>;

enum class AXAttribute { position, size };

// An accessibility value: a point (kind 1) or a size (kind 2).
struct AXValue {
    enum class Kind { point = 1, size = 2 };
    Kind kind = Kind::point;
    platform::Point point;
    platform::Size size;
};

// The application element of a process; never null for a pid, whether or not it runs.
AXElementRef applicationElement(int32_t pid);

// "AXWindows": the application's window elements, in the application's order; nothing on error.
std::optional<std::vector<AXElementRef>> copyWindows(const AXElement& application);

// The window-server number of a window element (the numbering of the window list); nothing on
// error.
std::optional<uint32_t> getWindowNumber(const AXElement& window);

// "AXPosition" or "AXSize"; nothing on error.
std::optional<AXValue> copyAttributeValue(const AXElement& element, AXAttribute attribute);

// The smallest size a window element accepts; nothing when the window declares none.
std::optional<platform::Size> minimumSize(const AXElement& window);

// Writes "AXPosition" or "AXSize"; true when the write succeeded.
bool setAttributeValue(AXElement& element, AXAttribute attribute, const AXValue& value);

// "AXFrontmost" true on an application element; the outcome is not reported.
void setFrontmost(AXElement& application);

// The "AXRaise" action on a window element; the outcome is not reported.
void raise(AXElement& window);

// "AXMinimized" false on a window element; the outcome is not reported.
void unminimize(AXElement& window);

// Whether a running application owns the process.
bool applicationRunning(int32_t pid);

}  // namespace macos
