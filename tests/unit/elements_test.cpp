// The elements operations on the simulated desktop's model: snapshots cut by depth and reduced
// to interactive elements, find's criteria, act's checks and effects, waitFor's appear and go.
#include "elements/elements.h"
#include "operations/cancel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/elements.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using elements::Criteria;
using platform::Element;
using platform::Fault;

class ElementsTest : public testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        window = {7, 100, "Sign in", {50, 60, 400, 300}};
        sim::elementModel().trees[7] = sim::sampleTree(7, window.frame, window.title);
    }

    // The first element of the tree whose name is given.
    static const Element* named(const Element& root, const std::string& name)
    {
        if (root.name == name) return &root;
        for (const Element& child : root.children)
            if (const Element* found = named(child, name)) return found;
        return nullptr;
    }

    std::string refOf(const std::string& name)
    {
        auto tree = elements::snapshot(window, nullptr, -1, false);
        const Element* element = tree ? named(tree->root, name) : nullptr;
        return element ? element->ref : "";
    }

    platform::ElementWindow window;
};

static size_t count(const Element& element)
{
    size_t n = 1;
    for (const Element& child : element.children) n += count(child);
    return n;
}

TEST_F(ElementsTest, SnapshotsAreCutByDepthAndReducedToInteractiveElements)
{
    auto whole = elements::snapshot(window, nullptr, -1, false);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->complete);
    EXPECT_EQ(whole->root.role, "window");
    EXPECT_EQ(whole->root.frame.x, 50);
    EXPECT_EQ(count(whole->root), 8u);  // the combo box's list stays hidden while it is collapsed

    auto top = elements::snapshot(window, nullptr, 0, false);
    ASSERT_TRUE(top);
    EXPECT_FALSE(top->complete);
    EXPECT_TRUE(top->root.children.empty());

    // The buttons' group goes; the buttons hang below the window.
    auto interactive = elements::snapshot(window, nullptr, -1, true);
    ASSERT_TRUE(interactive);
    std::vector<std::string> names;
    for (const Element& child : interactive->root.children) names.push_back(child.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Password", "Remember me", "Size", "OK", "Cancel"}));

    const std::string size = refOf("Size");
    auto below = elements::snapshot(window, &size, -1, false);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->root.name, "Size");
    const std::string missing = "w7.99";
    EXPECT_EQ(elements::snapshot(window, &missing, -1, false).error().code, Fault::gone);

    platform::ElementWindow other = window;
    other.id = 8;
    EXPECT_EQ(elements::snapshot(other, nullptr, -1, false).error().code, Fault::unsupported);
    sim::elementModel().unavailable = "no accessibility bus";
    EXPECT_EQ(elements::snapshot(window, nullptr, -1, false).error().code, Fault::noDesktop);
}

TEST_F(ElementsTest, PasswordValuesNeverLeaveTheAgent)
{
    auto tree = elements::snapshot(window, nullptr, -1, false);
    ASSERT_TRUE(tree);
    const Element* password = named(tree->root, "Password");
    ASSERT_NE(password, nullptr);
    EXPECT_FALSE(password->value.has_value());
    auto found = elements::find(window, Criteria{.text = "hunter2"});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
    auto read = platform::readElement(password->ref);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->value.has_value());
}

TEST_F(ElementsTest, FindMatchesEveryCriterionGiven)
{
    struct Case {
        Criteria criteria;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{.role = "button"}, {"OK", "Cancel"}},
        {{.role = "Push Button"}, {"OK", "Cancel"}},  // the platform's role, any case
        {{.name = "o"}, {"Password", "OK"}},  // contained, any case
        {{.name = "ok", .exact = true}, {"OK"}},
        {{.name = "O", .exact = true}, {}},
        {{.text = "small"}, {"Size"}},  // the value
        {{.role = "text field", .states = {"editable", "password"}}, {"Password"}},
        {{.states = {"focusable", "checked"}}, {}},
        {{}, {"Sign in", "Name", "Password", "Remember me", "Size", "", "OK", "Cancel"}},
    };
    for (const Case& c : cases) {
        auto found = elements::find(window, c.criteria);
        ASSERT_TRUE(found);
        std::vector<std::string> names;
        for (const Element& element : *found) {
            names.push_back(element.name);
            EXPECT_TRUE(element.children.empty());
        }
        EXPECT_EQ(names, c.names) << (c.criteria.role ? *c.criteria.role : "") << "/"
                                  << (c.criteria.name ? *c.criteria.name : "") << "/"
                                  << (c.criteria.text ? *c.criteria.text : "");
    }
}

TEST_F(ElementsTest, ActChecksTheActionAndChangesTheApplication)
{
    const std::string remember = refOf("Remember me"), ok = refOf("OK"), name = refOf("Name");

    auto unknown = elements::act(ok, "fly", std::nullopt);
    EXPECT_EQ(unknown.error().code, Fault::invalid);
    EXPECT_NE(unknown.error().detail.find("press, focus, setValue"), std::string::npos) << unknown.error().detail;
    auto notOffered = elements::act(ok, "toggle", std::nullopt);
    EXPECT_EQ(notOffered.error().code, Fault::unsupported);
    EXPECT_EQ(notOffered.error().detail, "the element does not offer toggle; it offers press, focus");
    EXPECT_EQ(elements::act(name, "setValue", std::nullopt).error().code, Fault::invalid);
    EXPECT_EQ(elements::act("w7.99", "press", std::nullopt).error().code, Fault::gone);
    EXPECT_TRUE(sim::elementModel().performed.empty());

    ASSERT_TRUE(elements::act(remember, "toggle", std::nullopt));
    EXPECT_EQ(elements::find(window, Criteria{.states = {"checked"}})->front().name, "Remember me");
    ASSERT_TRUE(elements::act(name, "setValue", std::string("Ada")));
    EXPECT_EQ(elements::find(window, Criteria{.text = "ada", .exact = true})->front().name, "Name");
    ASSERT_TRUE(elements::act(ok, "press", std::nullopt));
    EXPECT_EQ(sim::elementModel().performed,
              (std::vector<std::string>{"toggle " + remember, "setValue " + name, "press " + ok}));

    sim::elementModel().refusedActions = {"press"};
    EXPECT_EQ(elements::act(ok, "press", std::nullopt).error().code, Fault::refused);
}

TEST_F(ElementsTest, WaitForSeesElementsAppearAndGo)
{
    const std::string size = refOf("Size");
    // The list shows once the combo box is expanded, two changes later.
    auto& model = sim::elementModel();
    model.pendingChanges.push_back([](sim::ElementModel&) {});
    model.pendingChanges.push_back([size](sim::ElementModel&) { platform::performElementAction(size, "expand"); });
    auto appeared = elements::waitFor(window, Criteria{.role = "list item", .name = "Large"}, false, 2000);
    ASSERT_TRUE(appeared);
    ASSERT_TRUE(appeared->has_value());
    EXPECT_EQ((*appeared)->name, "Large");

    model.pendingChanges.push_back([size](sim::ElementModel&) { platform::performElementAction(size, "collapse"); });
    auto went = elements::waitFor(window, Criteria{.role = "list item"}, true, 2000);
    ASSERT_TRUE(went);
    EXPECT_FALSE(went->has_value());

    auto never = elements::waitFor(window, Criteria{.name = "Nothing like it"}, false, 50);
    EXPECT_EQ(never.error().code, Fault::timedOut);
    EXPECT_EQ(never.error().detail, "timed out");
}

TEST_F(ElementsTest, WaitForEndsWhenCancelled)
{
    // The front end cancels while the wait is under way, after the first look found nothing.
    sim::elementModel().pendingChanges.push_back([](sim::ElementModel&) { operations::requestCancel(); });
    auto cancelled = elements::waitFor(window, Criteria{.name = "Nothing like it"}, false, 2000);
    operations::clearCancel();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, Fault::cancelled);
    EXPECT_EQ(cancelled.error().detail, "cancelled");
}

}  // namespace
