#include "elements/elements.h"

#include "imaging/blocking.h"
#include "operations/cancel.h"
#include "windows/inventory.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace elements {

using platform::Fault;
using platform::failure;
using Clock = std::chrono::steady_clock;

// How often waitFor looks again when no change is reported.
static constexpr auto lookAgainEvery = std::chrono::milliseconds(500);

static std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

static bool contains(const std::string& haystack, const std::string& needle, bool exact)
{
    const std::string h = lower(haystack), n = lower(needle);
    return exact ? h == n : h.find(n) != std::string::npos;
}

static bool has(const std::vector<std::string>& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Takes or gives input: an action other than scrolling it into view or focusing it, or text.
static bool interactive(const platform::Element& element)
{
    for (const std::string& action : element.actions)
        if (action != "scrollTo" && action != "focus") return true;
    return has(element.states, "editable");
}

// A password field's value never leaves the agent, whatever a back end reported.
static void hideSecrets(platform::Element& element)
{
    if (has(element.states, "password")) element.value.reset();
    for (platform::Element& child : element.children) hideSecrets(child);
}

// The interactive elements below `element`, each with its own interactive descendants.
static void keepInteractive(std::vector<platform::Element>& children)
{
    std::vector<platform::Element> kept;
    for (platform::Element& child : children) {
        keepInteractive(child.children);
        if (interactive(child)) {
            kept.push_back(std::move(child));
        } else {
            for (platform::Element& grandchild : child.children) kept.push_back(std::move(grandchild));
        }
    }
    children = std::move(kept);
}

static void collectInto(const platform::Element& element, const Criteria& criteria, std::vector<platform::Element>& out)
{
    if (matches(element, criteria)) {
        platform::Element flat = element;
        flat.children.clear();
        out.push_back(std::move(flat));
    }
    for (const platform::Element& child : element.children) collectInto(child, criteria, out);
}

platform::Result<platform::ElementWindow> elementWindow(std::string_view id)
{
    // The first time, the accessibility service gets ready on the worker while the window is
    // looked up: both mostly wait for other processes, so the two waits overlap. Later requests
    // find it ready (the platform calls reconnect by themselves), and pay no hand-over for it.
    static std::atomic<bool> prepared{false};
    std::optional<imaging::Pending<bool>> preparing;
    if (!prepared.exchange(true)) preparing = imaging::startBlocking<bool>([] {
        platform::prepareElements();
        return true;
    });
    const auto entry = windows::findWindow(id);
    if (preparing) (void)imaging::finishBlocking(std::move(*preparing));
    if (!entry) return failure(Fault::gone, "no window " + std::string(id));
    return platform::ElementWindow{entry->id, entry->pid, entry->title, entry->bounds};
}

platform::Result<platform::ElementTree> snapshot(const platform::ElementWindow& window, const std::string* start,
                                                 int depth, bool interactiveOnly)
{
    platform::ElementLimits limits;
    limits.depth = depth;
    limits.deadline = Clock::now() + std::chrono::milliseconds(snapshotBoundMs);
    auto tree = platform::snapshotElements(window, start, limits);
    if (!tree) return tree;
    hideSecrets(tree->root);
    if (interactiveOnly) keepInteractive(tree->root.children);
    return tree;
}

bool matches(const platform::Element& element, const Criteria& criteria)
{
    if (criteria.role && lower(*criteria.role) != element.role && lower(*criteria.role) != lower(element.platformRole))
        return false;
    if (criteria.name && !contains(element.name, *criteria.name, criteria.exact)) return false;
    if (criteria.text && !contains(element.name, *criteria.text, criteria.exact) &&
        !contains(element.description, *criteria.text, criteria.exact) &&
        !(element.value && contains(*element.value, *criteria.text, criteria.exact)))
        return false;
    for (const std::string& state : criteria.states)
        if (!has(element.states, lower(state))) return false;
    return true;
}

std::vector<platform::Element> collect(const platform::Element& root, const Criteria& criteria)
{
    std::vector<platform::Element> found;
    collectInto(root, criteria, found);
    return found;
}

platform::Result<std::vector<platform::Element>> find(const platform::ElementWindow& window, const Criteria& criteria)
{
    auto tree = snapshot(window, nullptr, -1, false);
    if (!tree) return tree.error();
    return collect(tree->root, criteria);
}

platform::Status act(const std::string& ref, const std::string& action, const std::optional<std::string>& value)
{
    if (std::find(std::begin(knownActions), std::end(knownActions), action) == std::end(knownActions)) {
        std::string known;
        for (std::string_view word : knownActions) known += (known.empty() ? "" : ", ") + std::string(word);
        return failure(Fault::invalid, "unknown action; one of " + known);
    }
    if (action == "setValue" && !value) return failure(Fault::invalid, "setValue needs \"value\"");
    auto element = platform::readElement(ref);
    if (!element) return element.error();
    if (!has(element->actions, action)) {
        std::string offered;
        for (const std::string& word : element->actions) offered += (offered.empty() ? "" : ", ") + word;
        return failure(Fault::unsupported, "the element does not offer " + action + "; it offers " +
                                               (offered.empty() ? std::string("none") : offered));
    }
    if (action == "setValue") return platform::setElementValue(ref, *value);
    return platform::performElementAction(ref, action);
}

// Whether the front end cancelled the request or the agent is asked to end.
static bool stopAsked()
{
    return operations::cancelRequested() || operations::stopRequested;
}

static platform::Failure stopFailure()
{
    return platform::failure(Fault::cancelled, operations::cancelRequested() ? "cancelled" : "stopped");
}

platform::Result<std::optional<platform::Element>> waitFor(const platform::ElementWindow& window,
                                                           const Criteria& criteria, bool gone, int64_t timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::clamp<int64_t>(timeoutMs, 0, longestWaitMs));
    while (true) {
        if (stopAsked()) return stopFailure();
        auto tree = snapshot(window, nullptr, -1, false);
        if (!tree) {
            // A window that closed took its elements with it.
            if (gone && tree.error().code == Fault::gone) return std::optional<platform::Element>{};
            return tree.error();
        }
        auto found = collect(tree->root, criteria);
        if (!gone && !found.empty()) return std::optional<platform::Element>(std::move(found.front()));
        // A cut tree cannot show that an element is gone.
        if (gone && found.empty() && tree->complete) return std::optional<platform::Element>{};
        const auto now = Clock::now();
        if (now >= deadline) return failure(Fault::timedOut, "timed out");
        auto changed = platform::waitForElementChange(window, std::min(deadline, now + lookAgainEvery), stopAsked);
        if (stopAsked()) return stopFailure();
        if (!changed) {
            if (changed.error().code == Fault::gone && gone) return std::optional<platform::Element>{};
            if (changed.error().code != Fault::unsupported) return changed.error();
            // Nothing reports changes here: look again after a while, in slices short enough to see a stop.
            const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
            while (Clock::now() < until && !stopAsked())
                std::this_thread::sleep_until(std::min(until, Clock::now() + operations::cancelCheckInterval));
        }
    }
}

}  // namespace elements
