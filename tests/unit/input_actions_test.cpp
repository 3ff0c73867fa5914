#include "input_fixture.h"

#include "input/actions.h"

#include <cmath>
#include <set>

namespace {

using platform::Modifier;
using Kind = sim::InputEvent::Kind;

// A key event in short: the agent's key name, or the platform key's code; down or up; modifiers.
struct KeyStep {
    std::string name;
    uint32_t code;
    bool down;
    platform::Modifiers modifiers;
};

std::vector<KeyStep> keySteps(const std::vector<sim::InputEvent>& events)
{
    std::vector<KeyStep> steps;
    for (const auto& e : events) {
        EXPECT_TRUE(e.kind == Kind::key || e.kind == Kind::platformKey);
        steps.push_back({e.name, e.code, e.down, e.modifiers});
    }
    return steps;
}

void expectSteps(const std::vector<KeyStep>& actual, const std::vector<KeyStep>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << i;
        EXPECT_EQ(actual[i].code, expected[i].code) << i;
        EXPECT_EQ(actual[i].down, expected[i].down) << i;
        EXPECT_EQ(actual[i].modifiers, expected[i].modifiers) << i;
    }
}

}  // namespace

TEST_F(InputTest, ClicksArePacedAndCountedAsOneSeries)
{
    oneScreen(1920, 1080);
    desk().pointer = {100, 200};
    held().modifiers = shift;
    EXPECT_EQ(request(R"({"op":"click","count":3})"), R"({"ok":true})");
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 6u);
    for (size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].kind, Kind::button) << i;
        EXPECT_EQ(posted[i].button, platform::Button::left) << i;
        EXPECT_EQ(posted[i].down, i % 2 == 0) << i;
        EXPECT_EQ(posted[i].clickCount, int64_t(i / 2 + 1)) << i;
        EXPECT_EQ(posted[i].modifiers, shift) << i;
        EXPECT_EQ(posted[i].position.x, 100);
    }
    // Each event reaches the system before the pause that follows it.
    EXPECT_EQ(desk().sleeps, (std::vector<double>{input::clickHold, input::clickGap, input::clickHold, input::clickGap,
                                                  input::clickHold}));
    EXPECT_GE(desk().flushes, 6);
    EXPECT_TRUE(held().heldButtons.empty());

    // A single click right after does not continue the triple click: it waits the interval out.
    desk().sleeps.clear();
    desk().uptime += 0.1;
    EXPECT_EQ(request(R"({"op":"click","button":"right"})"), R"({"ok":true})");
    EXPECT_EQ(desk().sleeps, std::vector<double>{input::clickHold}) << "another button has its own series";
    takePosted();
    desk().sleeps.clear();
    EXPECT_EQ(request(R"({"op":"click"})"), R"({"ok":true})");
    ASSERT_EQ(desk().sleeps.size(), 2u);
    // The last left press was the triple click's release pause, 0.1 s and the right click ago.
    EXPECT_NEAR(desk().sleeps.front(), 0.5 - (input::clickHold + 0.1 + input::clickHold) + input::seriesMargin, 1e-9);
    const auto single = takePosted();
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single[0].clickCount, 1);
    EXPECT_EQ(single[1].clickCount, 1);
}

TEST_F(InputTest, ClickMovesFirstAndRefusesBadArguments)
{
    oneScreen(1920, 1080);
    EXPECT_EQ(request(R"({"op":"click","x":2500,"y":40.5,"button":"middle","count":2})"), R"({"ok":true})");
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0].kind, Kind::move);
    EXPECT_EQ(posted[0].position.x, 1919);
    EXPECT_EQ(posted[0].position.y, 40.5);
    EXPECT_EQ(posted[1].button, platform::Button::middle);
    EXPECT_TRUE(posted[1].down);
    EXPECT_EQ(posted[4].button, platform::Button::middle);
    EXPECT_FALSE(posted[4].down);
    EXPECT_EQ(posted[4].position.x, 1919);

    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {R"({"op":"click","count":0})", R"({"error":"count must be 1, 2 or 3","ok":false})"},
        {R"({"op":"click","count":4})", R"({"error":"count must be 1, 2 or 3","ok":false})"},
        {R"({"op":"click","x":5})", R"({"error":"x and y go together","ok":false})"},
        {R"({"op":"click","y":"5","x":5})", R"({"error":"x and y go together","ok":false})"},
        {R"({"op":"moveTo","x":5})", R"({"error":"x and y are required","ok":false})"},
        {R"({"op":"combo"})", R"({"error":"keys is required","ok":false})"},
        {R"({"op":"combo","keys":"ctrl+Retrun"})", R"({"error":"unknown key: Retrun","ok":false})"},
        {R"({"op":"combo","keys":"ctrl+"})", R"({"error":"unknown key: ","ok":false})"},
        {R"({"op":"combo","keys":"Shift+a"})", R"({"error":"unknown key: Shift","ok":false})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request(c.line), c.reply) << c.line;
        EXPECT_TRUE(takePosted().empty()) << c.line;
    }
    // Not an integer: the default count of 1.
    EXPECT_EQ(request(R"({"op":"click","count":2.5})"), R"({"ok":true})");
    EXPECT_EQ(takePosted().size(), 2u);
}

TEST_F(InputTest, MoveToClampsDragsAndPointerReportsWholePoints)
{
    // A primary screen and one above-right of it that reaches higher.
    desk().screens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}, {{1920, -144, 1280, 1024}, {1920, -144, 1280, 1024}}};
    EXPECT_EQ(request(R"({"op":"moveTo","x":3000.75,"y":-500})"), R"({"ok":true})");
    auto posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].kind, Kind::move);
    EXPECT_EQ(posted[0].position.x, 3000.75);
    EXPECT_EQ(posted[0].position.y, -144);
    EXPECT_EQ(request(R"({"op":"pointer"})"), R"({"x":3000,"y":-144,"buttons":[],"ok":true})");

    (void)input::mouseButton("left", true);
    (void)input::mouseButton("right", true);
    takePosted();
    EXPECT_EQ(request(R"({"op":"moveTo","x":-0.5,"y":10})"), R"({"ok":true})");
    posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].held.left && posted[0].held.right);
    EXPECT_EQ(posted[0].position.x, 0);
    EXPECT_EQ(request(R"({"op":"pointer"})"), R"({"x":0,"y":10,"buttons":["left","right"],"ok":true})");
    desk().pointer = {-0.5, -143.25};
    EXPECT_EQ(request(R"({"op":"pointer"})"), R"({"x":-1,"y":-144,"buttons":["left","right"],"ok":true})");
}

TEST_F(InputTest, CombosPressInOrderAndReleaseInReverse)
{
    EXPECT_EQ(request(R"({"op":"combo","keys":"ctrl+shift+t"})"), R"({"ok":true})");
    expectSteps(keySteps(takePosted()),
                {{"ctrl", 0, true, ctrl},
                 {"shift", 0, true, ctrl | shift},
                 {"t", 0, true, ctrl | shift},
                 {"t", 0, false, ctrl | shift},
                 {"shift", 0, false, ctrl},
                 {"ctrl", 0, false, noModifiers}});
    EXPECT_EQ(held().modifiers, noModifiers);

    // Aliases and the platform's own names, its modifiers held as the agent's own are.
    desk().namedKeys = {{"Return", {0xff0d, {}}}, {"Control_R", {0xffe4, Modifier::control}}, {"KP_Add", {0xffab, {}}}};
    struct Case {
        const char* keys;
        std::vector<KeyStep> steps;
    } cases[] = {
        {"control+return", {{"ctrl", 0, true, ctrl}, {"enter", 0, true, ctrl}, {"enter", 0, false, ctrl}, {"ctrl", 0, false, noModifiers}}},
        {"cmd+q", {{"meta", 0, true, meta}, {"q", 0, true, meta}, {"q", 0, false, meta}, {"meta", 0, false, noModifiers}}},
        {"option", {{"alt", 0, true, alt}, {"alt", 0, false, noModifiers}}},
        {"Control_R+KP_Add",
         {{"ctrl", 0, true, ctrl}, {"", 0xffab, true, ctrl}, {"", 0xffab, false, ctrl}, {"ctrl", 0, false, noModifiers}}},
        {"Return", {{"", 0xff0d, true, noModifiers}, {"", 0xff0d, false, noModifiers}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(request(std::string(R"({"op":"combo","keys":")") + c.keys + "\"}"), R"({"ok":true})");
        expectSteps(keySteps(takePosted()), c.steps);
    }
}

TEST_F(InputTest, CombosLeaveHeldModifiersHeldAndUndoHalfWay)
{
    EXPECT_TRUE(input::key("shift", true));
    takePosted();
    EXPECT_EQ(request(R"({"op":"combo","keys":"ctrl+shift+a"})"), R"({"ok":true})");
    expectSteps(keySteps(takePosted()), {{"ctrl", 0, true, shift | ctrl},
                                         {"a", 0, true, shift | ctrl},
                                         {"a", 0, false, shift | ctrl},
                                         {"ctrl", 0, false, shift}});
    EXPECT_EQ(held().modifiers, shift);

    // The third key cannot be pressed: the two before it are let go, in reverse.
    desk().namedKeys = {{"Print", {0xff61, {}}}};
    desk().unpressableKeys = {0xff61};
    EXPECT_EQ(request(R"({"op":"combo","keys":"alt+b+Print+c"})"), R"({"error":"keys could not be pressed","ok":false})");
    expectSteps(keySteps(takePosted()), {{"alt", 0, true, shift | alt},
                                         {"b", 0, true, shift | alt},
                                         {"b", 0, false, shift | alt},
                                         {"alt", 0, false, shift}});
    EXPECT_EQ(held().modifiers, shift);
}

TEST_F(InputTest, ScreenOperationsSayWhenThereIsNoDisplay)
{
    oneScreen(800, 600);
    desk().unavailable = "no X display";
    for (const char* line : {R"({"op":"pointer"})", R"({"op":"moveTo","x":1,"y":2})", R"({"op":"click"})",
                             R"({"op":"combo","keys":"a"})", R"({"op":"screens"})", R"({"op":"screenshot"})"}) {
        EXPECT_EQ(request(line), R"({"error":"no X display","ok":false})") << line;
    }
    EXPECT_TRUE(takePosted().empty());
    EXPECT_TRUE(desk().screenCaptures.empty());
}
