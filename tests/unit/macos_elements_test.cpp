// The macOS back end's element rules (element_rules.cpp) over a fake of the Accessibility layer:
// what a window's tree looks like in the shared words, how references are kept, and which
// Accessibility requests each action makes.
#include "macos_ax_fake.h"
#include "platform/macos/element_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using axfake::Node;

// Each test describes its controls as nodes, passes them to window and then calls the element
// rules with asked, which describes that same window. The rules see the fake in place of the
// system, so results can be checked both in the returned elements and in the fake's nodes and
// calls.
class MacosElements : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake and the reference table both outlive a test. They are emptied together because
        // references kept in the table would otherwise point at node indexes that now belong to
        // other controls.
        axfake::reset();
        macos::elementTable() = macos::ElementTable{};
    }

    // A window (id 7 of process 60) whose own element holds the nodes given, in order, as
    // children; the window's node index.
    static size_t window(const std::vector<Node>& controls)
    {
        Node own;
        own.role = "AXWindow";
        own.title = "Settings";
        own.frame = platform::Rect{100, 50, 400, 300};
        // Added first, so after SetUp the window is node 0 and the controls given become nodes 1,
        // 2, 3 and so on. The tests below rely on these numbers.
        const size_t root = axfake::addNode(own);
        const size_t element = axfake::addWindow(7, 60, {100, 50, 400, 300});
        // Without this link the window is listed but its element answers no attribute requests.
        axfake::state().elements[element].node = root;
        for (const Node& control : controls) axfake::addNode(control, root);
        return root;
    }

    static platform::ElementWindow asked()
    {
        // Has to match the id, pid, title and frame that window sets up, since this is how the
        // rules are told which window to look for.
        return {7, 60, "Settings", {100, 50, 400, 300}};
    }

    static platform::ElementTree snapshot(int depth = -1)
    {
        platform::ElementLimits limits;
        // The default of -1 sets no limit on depth; 1 keeps the window and its direct children.
        limits.depth = depth;
        auto tree = macos::snapshotElements(asked(), nullptr, limits);
        // ASSERT cannot be used in a function that returns a value, so a failure is noted here and
        // an empty tree returned; callers assert the number of children before indexing.
        EXPECT_TRUE(tree);
        return tree ? *tree : platform::ElementTree{};
    }

    static bool has(const std::vector<std::string>& list, const std::string& word)
    {
        return std::find(list.begin(), list.end(), word) != list.end();
    }
};

// The frame lies inside the window's, so a control made here counts as visible unless a test
// changes it.
Node control(const char* role, const char* title)
{
    Node node;
    node.role = role;
    node.title = title;
    node.frame = platform::Rect{110, 60, 80, 20};
    return node;
}

}  // namespace

TEST_F(MacosElements, RolesInTheSharedWords)
{
    // The subrole can override the role: a radio button becomes a tab when its subrole is
    // AXTabButton, and a group becomes a dialog with AXSystemDialog.
    struct Case {
        const char* role;
        const char* subrole;
        const char* shared;
    } cases[] = {
        {"AXWindow", "AXStandardWindow", "window"}, {"AXWindow", "AXDialog", "dialog"}, {"AXSheet", "", "dialog"},
        {"AXButton", "", "button"},                {"AXCheckBox", "", "check box"},    {"AXRadioButton", "", "radio button"},
        {"AXRadioButton", "AXTabButton", "tab"},   {"AXTextField", "AXSecureTextField", "text field"},
        {"AXTextArea", "", "text field"},          {"AXPopUpButton", "", "combo box"}, {"AXMenuItem", "", "menu item"},
        {"AXStaticText", "", "label"},             {"AXGroup", "AXSystemDialog", "dialog"},
        {"AXRuler", "", "AXRuler"},  // no shared word: its own name
    };
    for (const Case& c : cases) EXPECT_EQ(macos::sharedRole(c.role, c.subrole), c.shared) << c.role << " " << c.subrole;
}

TEST_F(MacosElements, ASnapshotReadsEachElementInOneRequestAndKeepsPasswordsBack)
{
    Node ok = control("AXButton", "OK");
    ok.actions = {"AXPress", "AXShowMenu"};
    Node password = control("AXTextField", "");
    password.subrole = "AXSecureTextField";
    password.description = "Password";
    password.text = "hunter2";
    // Set to false rather than left out, so the field answers AXFocused but does not have the
    // focus.
    password.focused = false;
    password.settable = {"AXValue", "AXFocused"};
    Node check = control("AXCheckBox", "Remember me");
    check.number = 1;
    check.actions = {"AXPress"};
    Node mixed = control("AXCheckBox", "Some");
    mixed.number = 2;
    // Built by hand because control would give it a frame, and this case needs an element without
    // one.
    Node offscreen;
    offscreen.role = "AXStaticText";
    offscreen.text = "Ready";
    const size_t root = window({ok, password, check, mixed, offscreen});

    const platform::ElementTree tree = snapshot();
    EXPECT_TRUE(tree.complete);
    const platform::Element& top = tree.root;
    EXPECT_EQ(top.role, "window");
    EXPECT_EQ(top.name, "Settings");
    EXPECT_EQ(top.frame.x, 100);
    ASSERT_EQ(top.children.size(), 5u);
    // One attribute request per element, no more.
    EXPECT_EQ(std::count_if(axfake::state().calls.begin(), axfake::state().calls.end(),
                            [](const std::string& call) { return call.rfind("copyAttributes", 0) == 0; }),
              6);
    (void)root;

    const platform::Element& button = top.children[0];
    EXPECT_EQ(button.role, "button");
    EXPECT_EQ(button.platformRole, "AXButton");
    // The names lose their AX prefix and start with a small letter, in the order the application
    // gave them.
    EXPECT_EQ(button.actions, (std::vector<std::string>{"press", "showMenu"}));
    EXPECT_TRUE(has(button.states, "enabled") && has(button.states, "visible") && has(button.states, "showing"));

    const platform::Element& secret = top.children[1];
    EXPECT_EQ(secret.role, "text field");
    EXPECT_EQ(secret.name, "Password");
    EXPECT_FALSE(secret.value) << "a password field's value never leaves";
    EXPECT_TRUE(has(secret.states, "password") && has(secret.states, "editable") && has(secret.states, "focusable"));
    // The node lists no actions of its own: both come from the attributes that can be written,
    // AXFocused giving focus and AXValue giving setValue.
    EXPECT_EQ(secret.actions, (std::vector<std::string>{"focus", "setValue"}));

    // A check box's number is its state, not a value.
    EXPECT_FALSE(top.children[2].value);
    EXPECT_TRUE(has(top.children[2].states, "checked"));
    // The application offers only AXPress; toggle is added because the element is a check box.
    EXPECT_EQ(top.children[2].actions, (std::vector<std::string>{"press", "toggle"}));
    // The number 2 means mixed and must not count as checked, so a test for "not zero" would be
    // wrong here.
    EXPECT_TRUE(has(top.children[3].states, "mixed"));
    EXPECT_FALSE(has(top.children[3].states, "checked"));

    // No place on the screen: no frame, not visible; a label's text is its value.
    EXPECT_EQ(top.children[4].value, "Ready");
    EXPECT_FALSE(has(top.children[4].states, "visible"));
}

TEST_F(MacosElements, ReferencesStayWithTheirElementsAcrossSnapshots)
{
    window({control("AXButton", "One"), control("AXButton", "Two")});
    const platform::ElementTree first = snapshot();
    const platform::ElementTree second = snapshot();
    ASSERT_EQ(second.root.children.size(), 2u);
    // The two snapshots create separate element handles for the same nodes, so equal references
    // show that elements are matched by identity and not by handle.
    EXPECT_EQ(first.root.ref, second.root.ref);
    EXPECT_EQ(first.root.children[1].ref, second.root.children[1].ref);
    EXPECT_NE(first.root.children[0].ref, first.root.children[1].ref);

    // A reference reads its element, starts a snapshot, and goes stale when the element closes.
    const std::string two = first.root.children[1].ref;
    EXPECT_EQ(macos::readElement(two)->name, "Two");
    // Given a reference, the snapshot starts at that element instead of at the window.
    const auto below = macos::snapshotElements(asked(), &two, {});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->root.name, "Two");
    // Node 2 is "Two": the window is node 0 and "One" is node 1.
    axfake::state().nodes[2].gone = true;
    // A closed element, numbers that were not given out and malformed text all end in the same
    // fault, so a caller handles them in one way.
    for (const std::string& ref : {two, std::string("e99"), std::string("e0"), std::string("x1"), std::string("")}) {
        const auto read = macos::readElement(ref);
        ASSERT_FALSE(read) << ref;
        EXPECT_EQ(read.error().code, platform::Fault::gone) << ref;
    }
    // The window still lists the closed node as a child; it drops out because reading it fails.
    EXPECT_EQ(snapshot().root.children.size(), 1u) << "a closed element is left out";
}

TEST_F(MacosElements, DepthAndDeadlineCutTheTree)
{
    const size_t root = window({control("AXGroup", "Outer")});
    // The window's first child has the index after the window's own, so this puts "Inner" below
    // "Outer".
    axfake::addNode(control("AXButton", "Inner"), root + 1);
    EXPECT_TRUE(snapshot().complete);
    const platform::ElementTree shallow = snapshot(1);
    // "Outer" is kept but its child is cut off, and the tree has to say that it is not whole.
    EXPECT_FALSE(shallow.complete);
    ASSERT_EQ(shallow.root.children.size(), 1u);
    EXPECT_TRUE(shallow.root.children[0].children.empty());

    platform::ElementLimits past;
    // The deadline has passed before the call starts, yet the window itself is still read and
    // returned, marked incomplete.
    past.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const auto cut = macos::snapshotElements(asked(), nullptr, past);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->complete);
    EXPECT_EQ(cut->root.name, "Settings");
}

TEST_F(MacosElements, WindowsWithoutElementsAndProcessesNotTrusted)
{
    // The application lists another window only.
    axfake::addWindow(8, 60, {0, 0, 10, 10});
    auto tree = macos::snapshotElements(asked(), nullptr, {});
    ASSERT_FALSE(tree);
    // A window that the application does not list is reported as unsupported, whereas one that is
    // listed but cannot be read is reported as gone.
    EXPECT_EQ(tree.error().code, platform::Fault::unsupported);
    // It lists the window, but its element answers nothing.
    axfake::addWindow(7, 60, {0, 0, 10, 10});
    tree = macos::snapshotElements(asked(), nullptr, {});
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().code, platform::Fault::gone);
    // The window is still unreadable as above, so getting denied instead of gone shows that
    // permission is judged first.
    axfake::state().trusted = false;
    tree = macos::snapshotElements(asked(), nullptr, {});
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().code, platform::Fault::denied);
}

TEST_F(MacosElements, ActionsBecomeTheirAccessibilityRequests)
{
    Node confirm = control("AXButton", "Go");
    // There is no AXPress here, so press has to fall back on AXConfirm.
    confirm.actions = {"AXConfirm"};
    Node item = control("AXRow", "Row");
    item.selected = false;
    item.settable = {"AXSelected"};
    Node picker = control("AXMenuItem", "Pick");
    // select has two routes: writing AXSelected where that is allowed, as on the row, or
    // performing AXPick, as here.
    picker.actions = {"AXPick", "AXScrollToVisible"};
    Node folder = control("AXRow", "Folder");
    folder.expanded = false;
    folder.settable = {"AXExpanded"};
    Node field = control("AXTextField", "Name");
    field.text = "old";
    field.focused = false;
    field.settable = {"AXValue", "AXFocused"};
    Node slider = control("AXSlider", "Volume");
    slider.number = 3;
    slider.settable = {"AXValue"};
    window({confirm, item, picker, folder, field, slider});
    const platform::ElementTree tree = snapshot();
    ASSERT_EQ(tree.root.children.size(), 6u);
    const auto ref = [&](size_t i) { return tree.root.children[i].ref; };

    struct Case {
        size_t control;
        const char* action;
        const char* call;  // the request made, with the node index
    } cases[] = {
        {0, "press", "AXConfirm 1"},       {1, "select", "AXSelected 2 = true"}, {2, "select", "AXPick 3"},
        {2, "scrollTo", "AXScrollToVisible 3"}, {3, "expand", "AXExpanded 4 = true"}, {4, "focus", "AXFocused 5 = true"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that back() is the request this action made. Node numbers are
        // one above the control's index, because the window is node 0.
        axfake::state().calls.clear();
        EXPECT_TRUE(macos::performElementAction(ref(c.control), c.action)) << c.action;
        EXPECT_EQ(axfake::state().calls.back(), c.call);
    }
    // Expanded now, the row offers collapse instead.
    EXPECT_EQ(macos::readElement(ref(3))->actions, (std::vector<std::string>{"collapse"}));

    // An action the element does not offer asks nothing of the application.
    axfake::state().calls.clear();
    // The field's value can be written, yet setValue is refused here as well: it needs a value and
    // goes through setElementValue.
    for (const char* action : {"press", "setValue", "showMenu", "dance"}) {
        const auto done = macos::performElementAction(ref(4), action);
        ASSERT_FALSE(done) << action;
        EXPECT_EQ(done.error().code, platform::Fault::unsupported);
        EXPECT_EQ(done.error().detail, std::string("the element does not offer ") + action);
    }
    // Reading the element again to see what it offers is allowed; a write or an action would show
    // up as another kind of entry.
    EXPECT_TRUE(std::none_of(axfake::state().calls.begin(), axfake::state().calls.end(),
                             [](const std::string& call) { return call.rfind("copyAttributes", 0) != 0; }));

    // Values: text as given; a number only when the whole text is one.
    EXPECT_TRUE(macos::setElementValue(ref(4), "new name"));
    EXPECT_EQ(axfake::state().nodes[5].text, "new name");
    EXPECT_TRUE(macos::setElementValue(ref(5), "7.5"));
    EXPECT_EQ(axfake::state().nodes[6].number, 7.5);
    // "7.5x" starts with a number but does not end there, and "inf" and "nan" are words number
    // parsers commonly accept; the slider must refuse them all.
    for (const char* bad : {"", "7.5x", "loud", "inf", "nan"}) {
        const auto set = macos::setElementValue(ref(5), bad);
        ASSERT_FALSE(set) << bad;
        EXPECT_EQ(set.error().code, platform::Fault::invalid) << bad;
    }
    // The button has no AXValue that can be written, so the element is at fault rather than the
    // text, and the code is unsupported instead of invalid.
    const auto noValue = macos::setElementValue(ref(0), "x");
    ASSERT_FALSE(noValue);
    EXPECT_EQ(noValue.error().code, platform::Fault::unsupported);

    // An element that closed between the read and the request: gone.
    axfake::state().nodes[1].gone = true;
    const auto gone = macos::performElementAction(ref(0), "press");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, platform::Fault::gone);
}

TEST_F(MacosElements, WaitsHearTheApplicationsNotificationsUntilTheDeadline)
{
    window({});
    axfake::state().applications[60].answers = true;
    const auto soon = std::chrono::steady_clock::now() + std::chrono::seconds(30);

    // A notice on the third slice of run loop: a change, and the watch ended.
    axfake::state().noticeAfter = 2;
    const auto changed = macos::waitForElementChange(asked(), soon);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    EXPECT_EQ(axfake::state().awaited.size(), 3u);
    // Waiting in slices of at most a quarter of a second means the full 30 seconds are not handed
    // over in one wait.
    for (double seconds : axfake::state().awaited) EXPECT_TRUE(seconds > 0 && seconds <= 0.25) << seconds;
    EXPECT_EQ(axfake::state().calls.front(),
              "watch 60 AXCreated AXUIElementDestroyed AXValueChanged AXTitleChanged AXMenuOpened AXMenuClosed");
    // The watch is released before the function returns, so no watch is left behind after a
    // change.
    EXPECT_EQ(axfake::state().calls.back(), "unwatch 60");

    // At the deadline: no change, and no wait past it.
    axfake::state().awaited.clear();
    axfake::state().noticeAfter = -1;
    // The fake's waits return at once, so the rules keep asking until the real clock reaches the
    // deadline. Each wait may be given at most the 30 milliseconds that remain.
    const auto quiet = macos::waitForElementChange(asked(), std::chrono::steady_clock::now() + std::chrono::milliseconds(30));
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(*quiet);
    for (double seconds : axfake::state().awaited) EXPECT_LE(seconds, 0.03);
    axfake::state().awaited.clear();
    // A deadline already past gives "no change" without a single wait.
    EXPECT_FALSE(*macos::waitForElementChange(asked(), std::chrono::steady_clock::now() - std::chrono::seconds(1)));
    EXPECT_TRUE(axfake::state().awaited.empty());

    // An application that takes no notifications: the caller looks again instead.
    axfake::state().applications[60].answers = false;
    // The deadline is still well ahead, so the fault comes from the refused watch and not from
    // running out of time.
    const auto unwatched = macos::waitForElementChange(asked(), soon);
    ASSERT_FALSE(unwatched);
    EXPECT_EQ(unwatched.error().code, platform::Fault::unsupported);
}
