// The pointer, buttons and wheel on a real display, judged by what a probe window receives and
// where the server puts the pointer.
#include "input_support.h"

#include <cmath>

using namespace input_e2e;

TEST(InputPointer, CursorToFractionsLandOnTheirPixel)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "target", .size = "401x301", .position = "150,120"});
    rig::Agent agent(display);
    const std::string id = std::to_string(probe.window());
    const Frame frame = serverFrame(display, probe.window());
    for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, {0.1, 0.9}, {0.75, 0.25}, {0.0, 0.0}, {0.99, 0.99}}) {
        const size_t from = probe.mark();
        const std::string line = R"({"op":"cursorTo","id":")" + id + R"(","x":)" + std::to_string(fx) + R"(,"y":)" +
                                 std::to_string(fy) + "}";
        expectOk(agent, line);
        const long x = std::lround(frame.x + fx * frame.width), y = std::lround(frame.y + fy * frame.height);
        EXPECT_EQ(pointerPosition(display), std::make_pair(int(x), int(y))) << line;
        // Inside the client area the probe sees the move at that pixel.
        const bool inClient = !(fx == 0.0) && fy > 20.0 / frame.height && fy < 1 - 5.0 / frame.height;
        if (inClient) {
            const Json motion = probe.waitFor(
                [&](const Json& e) { return e["event"].str() == "motion" && e["root_x"].integer() == x && e["root_y"].integer() == y; },
                milliseconds(5000), from);
            EXPECT_EQ(motion["mods"].size(), 0u) << motion.text();
        }
    }
}

TEST(InputPointer, MovesWithTheLeftButtonHeldAreADrag)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "drag"});
    rig::Agent agent(display);
    expectOk(agent, R"({"op":"cursorTo","id":")" + std::to_string(probe.window()) + R"(","x":0.3,"y":0.5})");
    probe.waitForEvent("motion");
    const size_t from = probe.mark();
    expectOk(agent, R"({"op":"mouseButton","button":"left","down":true})");
    for (int i = 0; i < 3; ++i) expectOk(agent, R"({"op":"mouseMove","dx":10,"dy":2})");
    expectOk(agent, R"({"op":"mouseButton","button":"left","down":false})");
    const Json release = probe.waitForEvent("button_release", milliseconds(5000), from);
    EXPECT_EQ(release["button"].integer(), 1);
    const auto press = eventsOf(probe, "button_press", from);
    ASSERT_EQ(press.size(), 1u);
    EXPECT_EQ(press[0]["button"].integer(), 1);
    const auto motions = eventsOf(probe, "motion", from);
    ASSERT_EQ(motions.size(), 3u) << probe.logText();
    for (size_t i = 0; i < motions.size(); ++i) {
        EXPECT_TRUE(hasMod(motions[i], "Button1")) << motions[i].text();
        EXPECT_EQ(motions[i]["x"].integer(), press[0]["x"].integer() + 10 * long(i + 1));
        EXPECT_EQ(motions[i]["y"].integer(), press[0]["y"].integer() + 2 * long(i + 1));
    }
    // Released: the next move is a plain one.
    const size_t after = probe.mark();
    expectOk(agent, R"({"op":"mouseMove","dx":1})");
    EXPECT_FALSE(hasMod(probe.waitForEvent("motion", milliseconds(5000), after), "Button1"));
}

TEST(InputPointer, MovesStayInsideTheUnionOfTwoMonitorsAndMayRestInAGap)
{
    // The primary is 1920x1080 at +0+144 of the root, the second 1280x1224 at +1920+0, so the
    // root's top-left 1920x144 belongs to no monitor.
    rig::RigDisplay display({.twoMonitors = true});
    rig::Agent agent(display);
    const struct {
        const char* line;
        std::pair<int, int> root;
    } steps[] = {
        {R"({"op":"mouseMove","dx":-100000,"dy":-100000})", {0, 0}},
        {R"({"op":"mouseMove","dx":100,"dy":44})", {100, 44}},  // in the gap
        {R"({"op":"mouseMove","dx":100000,"dy":100000})", {3199, 1223}},
        {R"({"op":"mouseMove","dx":-1279.4,"dy":-0.6})", {1920, 1222}},
        {R"({"op":"mouseMove","dx":1e300,"dy":-1e300})", {3199, 0}},
    };
    for (const auto& step : steps) {
        expectOk(agent, step.line);
        EXPECT_EQ(pointerPosition(display), step.root) << step.line;
    }
}

TEST(InputPointer, WheelAmountsBecomeWholeClicks)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "wheel"});
    rig::Agent agent(display);
    expectOk(agent, R"({"op":"cursorTo","id":")" + std::to_string(probe.window()) + R"(","x":0.5,"y":0.5})");
    probe.waitForEvent("motion");
    const auto clicks = [&](size_t from) {
        std::vector<int64_t> buttons;
        for (const Json& press : eventsOf(probe, "button_press", from)) buttons.push_back(press["button"].integer());
        return buttons;
    };
    const auto settled = [&](size_t from, size_t count) {
        rig::waitUntil([&] { return eventsOf(probe, "button_release", from).size() >= count; }, milliseconds(5000));
        return clicks(from);
    };

    size_t from = probe.mark();
    expectOk(agent, R"({"op":"wheel","v":120})");
    EXPECT_EQ(settled(from, 1), std::vector<int64_t>{4});

    // Forty small amounts add up to one click, and none comes before the last.
    from = probe.mark();
    for (int i = 0; i < 39; ++i) expectOk(agent, R"({"op":"wheel","v":3})");
    expectOk(agent, R"({"op":"mouseMove","dx":1})");
    probe.waitForEvent("motion", milliseconds(5000), from);
    EXPECT_TRUE(clicks(from).empty());
    expectOk(agent, R"({"op":"wheel","v":3})");
    EXPECT_EQ(settled(from, 1), std::vector<int64_t>{4});

    from = probe.mark();
    expectOk(agent, R"({"op":"wheel","h":-120})");
    EXPECT_EQ(settled(from, 1), std::vector<int64_t>{7});

    from = probe.mark();
    expectOk(agent, R"({"op":"wheel","v":-240,"h":120})");
    EXPECT_EQ(settled(from, 3), (std::vector<int64_t>{5, 5, 6}));

    // What is left of half a notch up helps a later half notch up, but never eats a notch down.
    from = probe.mark();
    expectOk(agent, R"({"op":"wheel","v":60})");
    expectOk(agent, R"({"op":"wheel","v":-120})");
    EXPECT_EQ(settled(from, 1), std::vector<int64_t>{5});
    from = probe.mark();
    expectOk(agent, R"({"op":"wheel","v":60})");
    expectOk(agent, R"({"op":"wheel","v":60})");
    expectOk(agent, R"({"op":"wheel","h":-60})");
    expectOk(agent, R"({"op":"wheel","h":120})");
    EXPECT_EQ(settled(from, 2), (std::vector<int64_t>{4, 6}));
}

// The server's pointer is on whole pixels; fractional moves still add up to what was asked,
// while a move by anyone else is taken as the new starting point.
TEST(InputPointer, FractionalMovesAddUp)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    rig::tool(display, {"xdotool", "mousemove", "500", "400"});
    const struct {
        const char* line;
        int dx, dy;  // after ten of them
    } cases[] = {
        {R"({"op":"mouseMove","dx":0.4})", 4, 0},
        {R"({"op":"mouseMove","dx":0.6,"dy":-0.3})", 6, -3},
        {R"({"op":"mouseMove","dx":-0.23,"dy":0.7})", -2, 7},
    };
    for (const auto& c : cases) {
        const auto before = pointerPosition(display);
        for (int i = 0; i < 10; ++i) expectOk(agent, c.line);
        const auto after = pointerPosition(display);
        EXPECT_EQ(after.first - before.first, c.dx) << c.line;
        EXPECT_EQ(after.second - before.second, c.dy) << c.line;
    }
    // Moved by another client: the next move starts from there, not from the agent's fraction.
    expectOk(agent, R"({"op":"mouseMove","dx":0.4})");
    rig::tool(display, {"xdotool", "mousemove", "100", "100"});
    expectOk(agent, R"({"op":"mouseMove","dx":0.4})");
    expectOk(agent, R"({"op":"mouseMove","dx":0.4})");
    EXPECT_EQ(pointerPosition(display), std::make_pair(101, 100));
}
