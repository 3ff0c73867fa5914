#include "input_fixture.h"

#include <cstdint>
#include <limits>

using platform::Point;
using platform::Rect;
using Kind = sim::InputEvent::Kind;

TEST_F(InputTest, ClampKeepsPointsInsideTheScreensBoundingBox)
{
    struct Case {
        const char* screens;
        Point target;
        Point expected;
    } cases[] = {
        {"one", {-50, 2000}, {0, 1079}},
        {"one", {1920, 500}, {1919, 500}},
        {"one", {1919.5, 10}, {1919, 10}},
        {"one", {300.25, 400.75}, {300.25, 400.75}},
        // The second screen sits to the right, reaching 144 points above the primary one.
        {"two", {-10, -1000}, {0, -144}},
        {"two", {5000, 5000}, {3199, 1079}},
        {"two", {2500.5, -100.25}, {2500.5, -100.25}},
        // Gaps inside the bounding box that no screen covers: left alone.
        {"two", {100, -100}, {100, -100}},
        {"two", {3000, 1000}, {3000, 1000}},
        {"none", {-1e9, 1e9}, {-1e9, 1e9}},
        // Under a point wide: the upper limit wins.
        {"thin", {5, 5}, {-0.5, 0}},
    };
    for (const Case& c : cases) {
        const std::string kind = c.screens;
        desk().screens.clear();
        if (kind == "one") oneScreen(1920, 1080);
        if (kind == "two") {
            oneScreen(1920, 1080);
            desk().screens.push_back({{1920, -144, 1280, 1024}, {1920, -144, 1280, 1024}});
        }
        if (kind == "thin") desk().screens = {{{0, 0, 0.5, 1}, {0, 0, 0.5, 1}}};
        const Point got = input::clampToScreens(c.target);
        EXPECT_EQ(got.x, c.expected.x) << kind << " " << c.target.x << "," << c.target.y;
        EXPECT_EQ(got.y, c.expected.y) << kind << " " << c.target.x << "," << c.target.y;
    }
}

TEST_F(InputTest, MovesDragWithTheButtonsHeldUnderTheirExactNames)
{
    struct Case {
        std::vector<std::string> held;
        bool left, right, middle;
    } cases[] = {
        {{}, false, false, false},
        {{"left"}, true, false, false},
        {{"right"}, false, true, false},
        {{"middle"}, false, false, true},
        {{"left", "right"}, true, true, false},
        {{"right", "middle"}, false, true, true},
        {{"Left"}, false, false, false},
        {{"back"}, false, false, false},
    };
    oneScreen(1920, 1080);
    for (const Case& c : cases) {
        held().heldButtons = {c.held.begin(), c.held.end()};
        EXPECT_TRUE(input::moveMouse(1, 1));
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].kind, Kind::move);
        EXPECT_EQ(posted[0].held.left, c.left) << testing::PrintToString(c.held);
        EXPECT_EQ(posted[0].held.right, c.right) << testing::PrintToString(c.held);
        EXPECT_EQ(posted[0].held.middle, c.middle) << testing::PrintToString(c.held);
    }
}

TEST_F(InputTest, MoveGoesByTheExactOffsetWithinTheScreens)
{
    oneScreen(1920, 1080);
    desk().pointer = {100, 100};
    struct Case {
        double dx, dy;
        Point position;
    } cases[] = {
        {2.7, -2.7, {102.7, 97.3}},
        {0, 0, {102.7, 97.3}},
        {-5000, 5000, {0, 1079}},
        {1e300, -1e300, {1919, 0}},
    };
    for (const Case& c : cases) {
        held().modifiers = shift;
        EXPECT_TRUE(input::moveMouse(c.dx, c.dy));
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_NEAR(posted[0].position.x, c.position.x, 1e-9);
        EXPECT_NEAR(posted[0].position.y, c.position.y, 1e-9);
        EXPECT_EQ(posted[0].modifiers, shift);
    }
}

TEST_F(InputTest, MouseMoveRequestsAlwaysSucceedAndAreFlushed)
{
    oneScreen(1920, 1080);
    desk().pointer = {10, 10};
    EXPECT_EQ(request(R"({"op":"mouseMove","dx":"5","dy":true})"), R"({"ok":true})");
    ASSERT_EQ(desk().posted.size(), 1u);
    EXPECT_EQ(desk().pointer.x, 10);
    EXPECT_EQ(desk().pointer.y, 11);
    EXPECT_EQ(desk().flushes, 1);

    // Offsets far beyond 64 bits, and no event at all: still served.
    EXPECT_EQ(request(R"({"op":"mouseMove","dx":1e30,"dy":-1e400})"), R"({"ok":true})");
    desk().failEventCreation = true;
    EXPECT_EQ(request(R"({"op":"mouseMove","dx":1})"), R"({"ok":true})");
    EXPECT_EQ(desk().posted.size(), 2u);
}

TEST_F(InputTest, NoPointerPositionCountsAsTheOrigin)
{
    oneScreen(1920, 1080);
    desk().pointer = {500, 500};
    desk().failEventCreation = true;
    EXPECT_FALSE(platform::pointerPosition());
    EXPECT_EQ(input::currentLocation().x, 0);
    EXPECT_EQ(input::currentLocation().y, 0);
}

class CursorToTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        oneScreen(1920, 1080);
        platform::Window window;
        window.id = 42;
        window.pid = 77;
        window.app = "app";
        window.frame = {100, 200, 800, 600};
        desk().windowList = std::vector<platform::Window>{window};
    }
};

TEST_F(CursorToTest, FractionsAreLimitedAndMappedOntoTheBounds)
{
    struct Case {
        const char* line;
        Point position;
    } cases[] = {
        {R"({"op":"cursorTo","id":"42","x":-0.5,"y":2})", {100, 800}},
        {R"({"op":"cursorTo","id":"42","x":0.5,"y":0.25})", {500, 350}},
        {R"({"op":"cursorTo","id":"42","x":1,"y":0.001})", {900, 200.6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request(c.line), R"({"ok":true})") << c.line;
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_NEAR(posted[0].position.x, c.position.x, 1e-9) << c.line;
        EXPECT_NEAR(posted[0].position.y, c.position.y, 1e-9) << c.line;
        EXPECT_EQ(posted[0].kind, Kind::move);
        EXPECT_FALSE(posted[0].held.left);
    }
}

TEST_F(CursorToTest, OnlyAHeldLeftButtonMakesADrag)
{
    for (const char* held : {"right", "middle", "left"}) {
        input::state().heldButtons = {held};
        request(R"({"op":"cursorTo","id":"42","x":0.5,"y":0.5})");
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].held.left, std::string(held) == "left");
        EXPECT_FALSE(posted[0].held.right || posted[0].held.middle);
    }
}

TEST_F(CursorToTest, BadArgumentsOrNoEventFailWithoutPosting)
{
    for (const char* line : {
             R"({"op":"cursorTo","x":0.5,"y":0.5})",
             R"({"op":"cursorTo","id":42,"x":0.5,"y":0.5})",
             R"({"op":"cursorTo","id":"43","x":0.5,"y":0.5})",
             R"({"op":"cursorTo","id":"42","x":"0.5","y":0.5})",
             R"({"op":"cursorTo","id":"42","x":0.5})",
             R"({"op":"cursorTo","id":"42","x":true,"y":0.5})",
         })
        EXPECT_EQ(request(line), R"({"ok":false})") << line;
    desk().failEventCreation = true;
    EXPECT_EQ(request(R"({"op":"cursorTo","id":"42","x":0.5,"y":0.5})"), R"({"ok":false})");
    EXPECT_TRUE(desk().posted.empty());
}
