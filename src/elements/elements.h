// The controls inside windows: a window's tree of elements, finding elements by role, name, text
// and states, acting on one by its reference, and waiting for one to appear or go.
#pragma once

#include "platform/elements.h"
#include "platform/failure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elements {

// How long a snapshot may take before it answers with what it has.
inline constexpr int64_t snapshotBoundMs = 5000;
// waitFor's "timeout": its default and its bound.
inline constexpr int64_t defaultWaitMs = 3000;
inline constexpr int64_t longestWaitMs = 60000;

// The actions act knows, in the words every platform shares.
inline constexpr std::string_view knownActions[] = {"press", "focus", "setValue", "toggle", "select",
                                                    "expand", "collapse", "scrollTo", "showMenu"};

// What find and waitFor look for; an element matches when it meets every criterion given.
struct Criteria {
    std::optional<std::string> role{};  // the shared role or the platform's, whole words, any case
    std::optional<std::string> name{};
    std::optional<std::string> text{};  // in the name, the value or the description
    bool exact = false;               // name and text equal rather than contained (any case either way)
    std::vector<std::string> states{};  // all of them
};

// The window an id text names, as the elements service needs it; fails gone when none does.
platform::Result<platform::ElementWindow> elementWindow(std::string_view id);

// The window's tree (below `start` when given), `depth` levels below its top (negative: all).
// With `interactive`, only elements that take an action or input remain, each hung below its
// nearest remaining ancestor. No password field's value is ever in it.
platform::Result<platform::ElementTree> snapshot(const platform::ElementWindow& window, const std::string* start,
                                                 int depth, bool interactive);

// Whether the element meets the criteria.
bool matches(const platform::Element& element, const Criteria& criteria);

// Every element of the tree that meets the criteria, in tree order, without children.
std::vector<platform::Element> collect(const platform::Element& root, const Criteria& criteria);

// The window's elements that meet the criteria, in tree order, without children.
platform::Result<std::vector<platform::Element>> find(const platform::ElementWindow& window, const Criteria& criteria);

// Does the action on the element the reference names; setValue takes `value`. Fails invalid for
// an action not in knownActions or setValue without a value, unsupported (its detail listing what
// the element offers) for one the element does not offer, gone when the element no longer exists.
platform::Status act(const std::string& ref, const std::string& action, const std::optional<std::string>& value);

// Waits until an element meeting the criteria is there (the first of them, without children),
// or, with `gone`, until none is (nothing then). Fails timedOut when timeoutMs pass first, and
// cancelled ("cancelled", or "stopped" when the agent is asked to end) within a few milliseconds
// of a front end's cancel.
platform::Result<std::optional<platform::Element>> waitFor(const platform::ElementWindow& window,
                                                           const Criteria& criteria, bool gone, int64_t timeoutMs);

}  // namespace elements
