// How deskhand reads and operates other applications' controls on macOS, in plain C++ over the
// thin Accessibility layer (ax_layer.h): the attributes read per element in one request, the
// shared words of roles, states and actions, a password field's value kept back, the walk of a
// window's tree with its depth and deadline, and the references handed out for elements. Each
// public function is the macOS side of the seam function of elements.h with the same purpose.
#pragma once

#include "platform/elements.h"
#include "platform/macos/ax_layer.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace macos {

// One element's attributes and action names, as read.
struct ElementRead {
    bool exists = false;
    std::string role, subrole, title, description;
    std::optional<std::string> value;  // text, or a number written as text
    std::optional<double> number;      // the value when it is a number
    std::optional<bool> enabled, focused, selected, expanded;
    platform::Rect frame;
    std::vector<AXElementRef> children;
    std::vector<std::string> actionNames;
};

// The element's attributes in one request and its action names; exists is false when the
// element is gone or did not answer.
ElementRead readAttributes(const AXElement& element);

// The shared word of an element's role; the platform's own name when none fits.
std::string sharedRole(const std::string& role, const std::string& subrole);

// What act may do with the element, in the shared words.
std::vector<std::string> sharedActions(const AXElement& element, const ElementRead& read);

// The element as the seam shows it (no children), named by `ref`.
platform::Element describe(const AXElement& element, const ElementRead& read, const std::string& ref);

// The references handed out: "e<N>" names the N-th element kept, for the life of the agent; an
// element equal to one kept gets that one's reference.
class ElementTable {
public:
    // The reference of the element, keeping it when it is new, and the element it names.
    std::pair<std::string, const AXElement*> keep(AXElementRef element);
    // The element a reference names; null for a reference never handed out or malformed.
    AXElement* find(const std::string& ref) const;

private:
    std::vector<AXElementRef> kept_;
    std::unordered_multimap<size_t, size_t> byHash_;
};

// The one table of the agent, and the lock that every use of it and of its elements holds.
ElementTable& elementTable();

// The window's element, found among its application's windows by its window-server number; null
// when the application shows none for it.
AXElementRef windowElement(const platform::ElementWindow& window);

platform::Result<platform::ElementTree> snapshotElements(const platform::ElementWindow& window, const std::string* start,
                                                         const platform::ElementLimits& limits);
platform::Result<platform::Element> readElement(const std::string& ref);
platform::Status performElementAction(const std::string& ref, const std::string& action);
platform::Status setElementValue(const std::string& ref, const std::string& value);
platform::Result<bool> waitForElementChange(const platform::ElementWindow& window,
                                            std::chrono::steady_clock::time_point deadline);

}  // namespace macos
