// Which accessibility events make a kept snapshot of a window stale: what the snapshot holds of
// a button that is checked, named "Bold", below a toolbar, against what applications report.
#include "platform/x11/element_events.h"

#include <gtest/gtest.h>

namespace {

using x11::Event;
using Kind = Event::Kind;

const std::string button = "/org/a11y/atspi/accessible/7";
const std::string toolbar = "/org/a11y/atspi/accessible/3";
const std::string elsewhere = "/org/a11y/atspi/accessible/90";  // not in the snapshot
const std::string application = "/org/a11y/atspi/accessible/root";

std::unordered_map<std::string, x11::KeptElement> snapshot()
{
    x11::KeptElement held;
    held.states = {(1u << 4) | (1u << 8) | (1u << 30), 0};  // checked, enabled, visible
    held.role = 62;                                          // toggle button
    held.name = "Bold";
    held.parent = toolbar;
    return {{button, held}, {toolbar, {}}};
}

Event object(std::string member, std::string path, std::string detail = "", int32_t number = 0)
{
    Event event;
    event.kind = Kind::object;
    event.member = std::move(member);
    event.path = std::move(path);
    event.detail = std::move(detail);
    event.number = number;
    event.hasNumber = true;
    return event;
}

Event property(std::string detail, std::optional<std::string> text)
{
    Event event = object("PropertyChange", button, std::move(detail));
    event.hasNumber = false;
    event.text = std::move(text);
    return event;
}

Event cache(Kind kind, std::string path, std::optional<std::string> parent = {})
{
    Event event;
    event.kind = kind;
    event.path = std::move(path);
    event.text = std::move(parent);
    return event;
}

TEST(ElementEvents, OnlyEventsThatChangeWhatTheSnapshotHoldsMakeItStale)
{
    Event role = property("accessible-role", std::nullopt);
    role.number = 62;
    role.hasNumber = true;
    Event otherRole = role;
    otherRole.number = 43;
    const struct {
        const char* what;
        Event event;
        bool stale;
    } cases[] = {
        {"a state set to the value held", object("StateChanged", button, "checked", 1), false},
        {"a state that differs", object("StateChanged", button, "checked", 0), true},
        {"a state not held turned on", object("StateChanged", button, "focused", 1), true},
        {"a state not held turned off", object("StateChanged", button, "focused", 0), false},
        {"an element made (not defunct)", object("StateChanged", button, "defunct", 0), false},
        {"an element gone defunct", object("StateChanged", button, "defunct", 1), true},
        {"a state with no known name", object("StateChanged", button, "sparkling", 0), true},
        {"an element the snapshot does not hold", object("StateChanged", elsewhere, "checked", 0), false},
        {"the name it has", property("accessible-name", "Bold"), false},
        {"a new name", property("accessible-name", "Italic"), true},
        {"a name of no known value", property("accessible-name", std::nullopt), true},
        {"the description it has", property("accessible-description", ""), false},
        {"the parent it has", property("accessible-parent", toolbar), false},
        {"another parent", property("accessible-parent", elsewhere), true},
        {"the role it has", role, false},
        {"another role", otherRole, true},
        {"a new value", property("accessible-value", std::nullopt), true},
        {"a toolkit's own property", property("widget", std::nullopt), false},
        {"children added", object("ChildrenChanged", toolbar, "add", 0), true},
        {"children of an element not held", object("ChildrenChanged", elsewhere, "add", 0), false},
        {"a new window of the application", object("ChildrenChanged", application, "add", 0), true},
        {"a new rectangle", object("BoundsChanged", button), true},
        {"new text", object("TextChanged", button, "insert", 0), true},
        {"the caret moved", object("TextCaretMoved", button), false},
        {"an element made for the reading", cache(Kind::added, button, toolbar), false},
        {"a new element below one held", cache(Kind::added, elsewhere, toolbar), true},
        {"a new element below one not held", cache(Kind::added, elsewhere, "/org/a11y/atspi/accessible/91"), false},
        {"an element held removed", cache(Kind::removed, button), true},
        {"an element not held removed", cache(Kind::removed, elsewhere), false},
        {"a window event", cache(Kind::window, elsewhere), true},
        {"focus on an element held", cache(Kind::focus, button), true},
    };
    const auto held = snapshot();
    for (const auto& c : cases) EXPECT_EQ(x11::changesSnapshot(c.event, held), c.stale) << c.what;
}

}  // namespace
