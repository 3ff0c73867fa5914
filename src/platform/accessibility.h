// Another application's windows as accessibility elements: read and write their frames, raise,
// un-minimise, bring the application forward; plus the trust check behind all of it.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// An application or window element; each back end defines it. Released by its owner.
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
    Point point;
    Size size;
};

// The application element of a process; never null for a pid, whether or not it runs.
AXElementRef AXUIElementCreateApplication(int32_t pid);

// "AXWindows": the application's window elements, in the application's order; nothing on error.
std::optional<std::vector<AXElementRef>> copyWindows(const AXElement& application);

// The window-server number of a window element (the same numbering as the window list);
// nothing on error.
std::optional<uint32_t> getWindowNumber(const AXElement& window);

// "AXPosition" or "AXSize"; nothing on error.
std::optional<AXValue> copyAttributeValue(const AXElement& element, AXAttribute attribute);

// The smallest size a window element accepts, as its frame's size; nothing when the window
// declares no minimum or it cannot be read.
std::optional<Size> minimumSize(const AXElement& window);

// Writes "AXPosition" or "AXSize"; true when the write succeeded.
bool setAttributeValue(AXElement& element, AXAttribute attribute, const AXValue& value);

// "AXFrontmost" true on an application element; the outcome is not reported.
void setFrontmost(AXElement& application);

// The "AXRaise" action on a window element; the outcome is not reported.
void raise(AXElement& window);

// "AXMinimized" false on a window element; the outcome is not reported.
void unminimize(AXElement& window);

// Whether this process may post events and control other applications' windows; with prompt,
// the system may ask the user, without waiting for the answer.
bool isProcessTrusted(bool prompt);

}  // namespace platform
