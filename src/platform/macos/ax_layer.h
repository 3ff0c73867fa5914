// The thin layer over the Accessibility interface of ApplicationServices: another application's
// windows and controls as elements, their attributes read and written, their actions done. Only
// framework calls live behind it (accessibility.mm); the rules of how deskhand uses them are in
// window_rules.cpp and element_rules.cpp, and tests put a fake of this layer under those rules.
#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// Elements: any element of another application, read many attributes per call.

// One attribute's answer: none for an error or no value; otherwise text, a number, a Boolean, a
// point, a size or a list of elements (anything else is other).
struct AXAnswer {
    enum class Kind { none, text, number, boolean, point, size, elements, other };
    Kind kind = Kind::none;
    std::string text;
    double number = 0;
    bool boolean = false;
    platform::Point point;
    platform::Size size;
    std::vector<AXElementRef> elements;
};

// What became of a request to another application.
enum class AXOutcome { success, invalidElement, notTrusted, cannotComplete, unsupported, failure };

// Whether the system lets this process use other applications' elements.
bool accessibilityTrusted();

// The named attributes of an element in one request, one answer per name in that order; the
// outcome alone when the request failed as a whole.
AXOutcome copyAttributes(const AXElement& element, const std::vector<std::string>& names, std::vector<AXAnswer>& answers);

// The names of the element's actions; empty when it has none or cannot say.
std::vector<std::string> copyActionNames(const AXElement& element);

// Whether the named attribute of the element can be written.
bool isSettable(const AXElement& element, const std::string& attribute);

AXOutcome performAction(AXElement& element, const std::string& action);

// Writes a Boolean, text or number to the named attribute.
AXOutcome setBoolean(AXElement& element, const std::string& attribute, bool value);
AXOutcome setText(AXElement& element, const std::string& attribute, const std::string& value);
AXOutcome setNumber(AXElement& element, const std::string& attribute, double value);

// Equal elements (the same element of the same application, however reached) hash alike.
size_t elementHash(const AXElement& element);
bool sameElement(const AXElement& a, const AXElement& b);

// A watch of one application's notifications, delivered to the thread that made it; the layer
// defines it. Ended by its owner.
struct AXWatch;
struct AXWatchDeleter {
    void operator()(AXWatch* watch) const noexcept;
};
using AXWatchRef = std::unique_ptr<AXWatch, AXWatchDeleter>;

// Watches the application's notifications of the named kinds; null when it takes none of them.
AXWatchRef watchApplication(int32_t pid, const std::vector<std::string>& notifications);

// Runs this thread's run loop for at most `seconds`, returning as soon as a notification came;
// whether one came since the watch began or the last call.
bool awaitNotification(AXWatch& watch, double seconds);

}  // namespace macos
