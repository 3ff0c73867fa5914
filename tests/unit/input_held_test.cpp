// Actions that hold keys or a button for a while: combo with "hold", click with "modifiers",
// paced drags and "wait", timed on the simulated clock; whatever they pressed is let go when
// they fail or are cancelled.
#include "input_fixture.h"

#include "operations/cancel.h"
#include "input/actions.h"

#include <cmath>

namespace {

using platform::Button;
using Kind = sim::InputEvent::Kind;
constexpr const char *shiftKey = "shift", *ctrlKey = "ctrl", *aKey = "a";

class HeldTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        operations::clearCancel();
        oneScreen(1920, 1080);
        desk().pointer = {10, 10};
        // Every event with the clock's reading when it was posted.
        desk().afterPost = [this](const sim::InputEvent&) { times.push_back(desk().uptime); };
    }
    void TearDown() override { operations::clearCancel(); }

    // Cancels once the clock has gone that many milliseconds past now.
    void cancelAfter(double ms)
    {
        const double at = desk().uptime + ms / 1000;
        desk().afterWait = [at] {
            if (sim::desktop().uptime >= at - 1e-9) operations::requestCancel();
        };
    }

    // Nothing the action pressed is still down.
    void expectNothingHeld()
    {
        EXPECT_TRUE(input::state().heldButtons.empty());
        EXPECT_TRUE(input::state().heldKeys.empty());
        EXPECT_EQ(input::state().modifiers, noModifiers);
        EXPECT_TRUE(desk().buttonsDown.empty());
        EXPECT_TRUE(desk().keysDown.empty());
    }

    std::vector<double> times;
};

bool isKey(const sim::InputEvent& e, std::string_view name, bool down)
{
    return e.kind == Kind::key && e.name == name && e.down == down;
}

bool isButton(const sim::InputEvent& e, Button button, bool down)
{
    return e.kind == Kind::button && e.button == button && e.down == down;
}

// A move that drags with only that button, or with none.
bool isMove(const sim::InputEvent& e, std::optional<Button> dragging = std::nullopt)
{
    return e.kind == Kind::move && e.held.left == (dragging == Button::left) &&
           e.held.right == (dragging == Button::right) && e.held.middle == (dragging == Button::middle);
}

long ms(double seconds)
{
    return std::lround(seconds * 1000);
}

}  // namespace

TEST_F(HeldTest, ComboHoldsItsKeysForTheTimeAndLetsGoWhenCancelled)
{
    EXPECT_EQ(request(R"({"op":"combo","keys":"shift+a","hold":1000})"), R"({"ok":true})");
    auto posted = takePosted();
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_TRUE(isKey(posted[0], shiftKey, true));
    EXPECT_TRUE(isKey(posted[1], aKey, true));
    EXPECT_TRUE(isKey(posted[2], aKey, false));
    EXPECT_TRUE(isKey(posted[3], shiftKey, false));
    EXPECT_EQ(ms(times[2] - times[1]), 1000);
    expectNothingHeld();

    // Without a hold nothing waits.
    desk().sleeps.clear();
    EXPECT_EQ(request(R"({"op":"combo","keys":"a","hold":0})"), R"({"ok":true})");
    EXPECT_TRUE(desk().sleeps.empty());
    takePosted();

    times.clear();
    cancelAfter(300);
    EXPECT_EQ(request(R"({"op":"combo","keys":"ctrl+a","hold":60000})"), R"({"error":"cancelled","ok":false})");
    posted = takePosted();
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_TRUE(isKey(posted[3], ctrlKey, false));
    EXPECT_EQ(ms(times[2] - times[1]), 300);
    expectNothingHeld();

    for (const char* line : {R"({"op":"combo","keys":"a","hold":-1})", R"({"op":"combo","keys":"a","hold":60001})"}) {
        EXPECT_EQ(request(line), R"({"error":"hold must be 0 to 60000 ms","ok":false})") << line;
        EXPECT_TRUE(takePosted().empty()) << line;
    }
}

TEST_F(HeldTest, ClickHoldsItsModifiersAroundTheClick)
{
    struct Case {
        const char* names;
        platform::Modifiers modifiers;
        size_t keyEvents;
    } cases[] = {
        {"shift", shift, 2},
        {"ctrl+shift", ctrl | shift, 4},
        {"Ctrl+SHIFT", ctrl | shift, 4},
        {"control", ctrl, 2},
        {"", noModifiers, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(request(std::string(R"({"op":"click","x":50,"y":60,"modifiers":")") + c.names + "\"}"),
                  R"({"ok":true})");
        const auto posted = takePosted();
        ASSERT_EQ(posted.size(), 3 + c.keyEvents);
        EXPECT_TRUE(isMove(posted[0]));
        const auto& down = posted[1 + c.keyEvents / 2];
        const auto& up = posted[2 + c.keyEvents / 2];
        EXPECT_TRUE(isButton(down, Button::left, true));
        EXPECT_TRUE(isButton(up, Button::left, false));
        EXPECT_EQ(down.modifiers, c.modifiers);
        EXPECT_EQ(up.modifiers, c.modifiers);
        EXPECT_EQ(posted.back().modifiers, noModifiers);
        expectNothingHeld();
        desk().uptime += 1;  // each click its own series
    }

    // A modifier held through "key" stays held; an unknown name presses nothing.
    EXPECT_TRUE(input::key("shift", true));
    takePosted();
    EXPECT_EQ(request(R"({"op":"click","modifiers":"shift"})"), R"({"ok":true})");
    EXPECT_EQ(takePosted().size(), 2u);
    EXPECT_EQ(input::state().modifiers, shift);
    EXPECT_TRUE(input::key("shift", false));
    takePosted();
    EXPECT_EQ(request(R"({"op":"click","modifiers":"shift+hyper"})"), R"({"error":"unknown key: hyper","ok":false})");
    EXPECT_TRUE(takePosted().empty());
}

TEST_F(HeldTest, DragPressesMovesPastTheThresholdThenPacesItsStepsAndReleases)
{
    EXPECT_EQ(request(R"({"op":"drag","x":100,"y":200,"toX":400,"toY":600,"modifiers":"shift","duration":320})"),
              R"({"ok":true})");
    const auto posted = takePosted();
    ASSERT_GE(posted.size(), 6u);
    EXPECT_TRUE(isMove(posted[0]));
    EXPECT_EQ(posted[0].position.x, 100);
    EXPECT_TRUE(isKey(posted[1], shiftKey, true));
    EXPECT_TRUE(isButton(posted[2], Button::left, true));
    EXPECT_EQ(posted[2].modifiers, shift);
    // The first move: 12 points along the way (3-4-5), after the press has been seen alone.
    EXPECT_TRUE(isMove(posted[3], Button::left));
    EXPECT_DOUBLE_EQ(posted[3].position.x, 100 + 12 * 0.6);
    EXPECT_DOUBLE_EQ(posted[3].position.y, 200 + 12 * 0.8);
    EXPECT_EQ(ms(times[2] - times[0]), input::dragHover.count());
    EXPECT_EQ(ms(times[3] - times[2]), input::dragPressed.count());

    // Then 20 steps (320 ms at 16 ms each) evenly to the end, the last one on it; then one point
    // aside and back, and the release.
    const size_t steps = posted.size() - 8;
    EXPECT_EQ(steps, 20u);
    EXPECT_EQ(ms(times[4] - times[3]), input::dragStarted.count());
    for (size_t i = 4; i < 4 + steps; ++i) {
        EXPECT_TRUE(isMove(posted[i], Button::left)) << i;
        EXPECT_EQ(posted[i].modifiers, shift) << i;
        if (i > 4) {
            EXPECT_EQ(ms(times[i] - times[i - 1]), 16) << i;
        }
    }
    const auto& last = posted[3 + steps];
    EXPECT_DOUBLE_EQ(last.position.x, 400);
    EXPECT_DOUBLE_EQ(last.position.y, 600);
    EXPECT_EQ(posted[4 + steps].position.x, 399);
    EXPECT_EQ(posted[5 + steps].position.x, 400);
    EXPECT_EQ(posted[5 + steps].position.y, 600);
    const auto& release = posted[6 + steps];
    EXPECT_TRUE(isButton(release, Button::left, false));
    EXPECT_EQ(release.modifiers, shift);
    EXPECT_EQ(release.position.x, 400);
    EXPECT_EQ(ms(times[6 + steps] - times[3 + steps]), 16 + input::dragArrived.count());
    EXPECT_TRUE(isKey(posted.back(), shiftKey, false));
    expectNothingHeld();
}

TEST_F(HeldTest, ShortAndInstantDragsAndOtherButtons)
{
    // Closer than the threshold: the first move reaches the end; duration 0 makes one more step.
    EXPECT_EQ(request(R"({"op":"drag","x":100,"y":100,"toX":105,"toY":100,"button":"right","duration":0})"),
              R"({"ok":true})");
    auto posted = takePosted();
    ASSERT_EQ(posted.size(), 7u);
    EXPECT_TRUE(isButton(posted[1], Button::right, true));
    EXPECT_TRUE(isMove(posted[2], Button::right));
    EXPECT_EQ(posted[2].position.x, 105);
    EXPECT_EQ(posted[3].position.x, 105);
    EXPECT_EQ(posted[5].position.x, 105);
    EXPECT_TRUE(isButton(posted[6], Button::right, false));
    expectNothingHeld();

    // Ends beyond the screen are limited to it; the default duration paces about 19 steps.
    EXPECT_EQ(request(R"({"op":"drag","x":-50,"y":10,"toX":5000,"toY":10,"button":"middle"})"), R"({"ok":true})");
    posted = takePosted();
    EXPECT_EQ(posted[0].position.x, 0);
    EXPECT_TRUE(isButton(posted[1], Button::middle, true));
    EXPECT_EQ(posted[2].position.x, 12);
    EXPECT_EQ(posted.size(), 3 + 19 + 2 + 1u);
    EXPECT_EQ(posted[posted.size() - 4].position.x, 1919);
    EXPECT_EQ(posted[posted.size() - 3].position.x, 1918);
    EXPECT_EQ(posted[posted.size() - 2].position.x, 1919);
    EXPECT_TRUE(isButton(posted.back(), Button::middle, false));
}

TEST_F(HeldTest, ADragLetsGoOfEverythingWhenCancelledOrRefused)
{
    // Cancelled at each stage: before the press, while pressed, during the steps, at the end.
    for (double at : {10.0, 50.0, 200.0, 500.0}) {
        SCOPED_TRACE(at);
        operations::clearCancel();
        cancelAfter(at);
        EXPECT_EQ(request(R"({"op":"drag","x":100,"y":100,"toX":600,"toY":100,"modifiers":"ctrl+shift"})"),
                  R"({"error":"cancelled","ok":false})");
        const auto posted = takePosted();
        const bool pressed = at > input::dragHover.count();
        ASSERT_GE(posted.size(), pressed ? 7u : 5u);
        if (pressed) {
            EXPECT_TRUE(isButton(posted[posted.size() - 3], Button::left, false));
        }
        EXPECT_TRUE(isKey(posted[posted.size() - 2], shiftKey, false));
        EXPECT_TRUE(isKey(posted.back(), ctrlKey, false));
        expectNothingHeld();
        desk().afterWait = nullptr;
    }
    operations::clearCancel();

    // A key that cannot be pressed: the ones before it are let go and no button is pressed.
    desk().namedKeys = {{"Print", {0xff61, {}}}};
    desk().unpressableKeys = {0xff61};
    EXPECT_EQ(request(R"({"op":"drag","x":1,"y":1,"toX":50,"toY":50,"modifiers":"alt+Print"})"),
              R"({"error":"keys could not be pressed","ok":false})");
    for (const auto& e : takePosted()) EXPECT_NE(e.kind, Kind::button);
    expectNothingHeld();

    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {R"({"op":"drag","x":1,"y":1,"toX":5})", R"({"error":"x, y, toX and toY are required","ok":false})"},
        {R"({"op":"drag","x":1,"y":"1","toX":5,"toY":5})", R"({"error":"x, y, toX and toY are required","ok":false})"},
        {R"({"op":"drag","x":1,"y":1,"toX":5,"toY":5,"button":"Left"})",
         R"({"error":"button must be left, right or middle","ok":false})"},
        {R"({"op":"drag","x":1,"y":1,"toX":5,"toY":5,"duration":60001})",
         R"({"error":"duration must be 0 to 60000 ms","ok":false})"},
        {R"({"op":"drag","x":1,"y":1,"toX":5,"toY":5,"duration":-1})",
         R"({"error":"duration must be 0 to 60000 ms","ok":false})"},
        {R"({"op":"drag","x":1,"y":1,"toX":5,"toY":5,"modifiers":"ctrl+"})", R"({"error":"unknown key: ","ok":false})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request(c.line), c.reply) << c.line;
        EXPECT_TRUE(takePosted().empty()) << c.line;
    }
    desk().unavailable = "no X display";
    EXPECT_EQ(request(R"({"op":"drag","x":1,"y":1,"toX":5,"toY":5})"), R"({"error":"no X display","ok":false})");
}

TEST_F(HeldTest, ActionsWhoseEventsStopArrivingSaySo)
{
    // The display goes away at each stage of a drag: before the press, while pressed, during the
    // steps, before the release. The drag stops there, says why, and the agent holds nothing.
    for (double at : {10.0, 50.0, 200.0, 500.0}) {
        SCOPED_TRACE(at);
        desk().failEventCreation = false;
        desk().unavailable.reset();
        const double lostAt = desk().uptime + at / 1000;
        desk().afterWait = [lostAt] {
            if (sim::desktop().uptime >= lostAt - 1e-9) {
                sim::desktop().failEventCreation = true;
                sim::desktop().unavailable = "no X display";
            }
        };
        EXPECT_EQ(request(R"({"op":"drag","x":100,"y":100,"toX":600,"toY":100,"modifiers":"shift"})"),
                  R"({"error":"no X display","ok":false})");
        EXPECT_TRUE(input::state().heldButtons.empty());
        EXPECT_TRUE(input::state().heldKeys.empty());
        EXPECT_EQ(input::state().modifiers, noModifiers);
        takePosted();
    }
    desk().afterWait = nullptr;
    desk().unavailable.reset();

    // Events the desktop does not take while it is still there.
    desk().failEventCreation = true;
    for (const char* line : {R"({"op":"click"})", R"({"op":"click","x":5,"y":5,"count":2})",
                             R"({"op":"moveTo","x":5,"y":5})", R"({"op":"drag","x":1,"y":1,"toX":50,"toY":50})"})
        EXPECT_EQ(request(line), R"({"error":"the pointer's events could not be posted","ok":false})") << line;
    EXPECT_TRUE(input::state().heldButtons.empty());
    desk().failEventCreation = false;
}

TEST_F(HeldTest, WaitWaitsTheTimeAskedUnlessCancelled)
{
    const double start = desk().uptime;
    EXPECT_EQ(request(R"({"op":"wait","duration":500})"), R"({"ok":true})");
    EXPECT_EQ(ms(desk().uptime - start), 500);
    EXPECT_EQ(request(R"({"op":"wait","duration":0})"), R"({"ok":true})");
    EXPECT_EQ(ms(desk().uptime - start), 500);

    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {R"({"op":"wait"})", R"({"error":"duration is required","ok":false})"},
        {R"({"op":"wait","duration":"500"})", R"({"error":"duration is required","ok":false})"},
        {R"({"op":"wait","duration":2.5})", R"({"error":"duration is required","ok":false})"},
        {R"({"op":"wait","duration":-1})", R"({"error":"duration must be 0 to 60000 ms","ok":false})"},
        {R"({"op":"wait","duration":60001})", R"({"error":"duration must be 0 to 60000 ms","ok":false})"},
    };
    for (const Case& c : cases) EXPECT_EQ(request(c.line), c.reply) << c.line;
    EXPECT_EQ(ms(desk().uptime - start), 500);

    cancelAfter(250);
    EXPECT_EQ(request(R"({"op":"wait","duration":60000})"), R"({"error":"cancelled","ok":false})");
    EXPECT_EQ(ms(desk().uptime - start), 750);
}
