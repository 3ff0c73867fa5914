// The screen-level operations on a real desktop, judged from the other side: RandR's monitors,
// the pixels of a decoded screenshot, where xdotool finds the pointer, and what a probe window
// received (button and key events with their times and modifiers).
#include "input_support.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using input_e2e::expectOk;
using input_e2e::eventsOf;
using input_e2e::hasMod;
using input_e2e::pointerPosition;
using rig::Json;
using rig::milliseconds;

// A window that bypasses the window manager, as menus and tooltips do, filled with one colour:
// an xterm whose shell is override-redirect, with no text in the area the tests read. Its pointer
// is drawn in the (black) foreground colour.
std::unique_ptr<rig::Program> popup(const rig::RigDisplay& display, const std::string& colour, int rootX, int rootY)
{
    auto program = std::make_unique<rig::Program>(
        display, std::vector<std::string>{"xterm", "-xrm", "*overrideRedirect: true", "-bg", colour, "-fg", "black", "-geometry",
                                          "40x12+" + std::to_string(rootX) + "+" + std::to_string(rootY), "-e", "sleep",
                                          "600"});
    // Listed among the root's children is not yet shown: the window counts once it is mapped,
    // which a loaded machine can put well after its creation.
    const std::string place = "+" + std::to_string(rootX) + "+" + std::to_string(rootY);
    const bool shown = rig::waitUntil([&] {
        const std::string tree = rig::tool(display, {"xwininfo", "-root", "-children"});
        const size_t at = tree.find(place);
        if (at == std::string::npos) return false;
        const size_t lineStart = tree.rfind('\n', at) + 1;
        std::istringstream line(tree.substr(lineStart, at - lineStart));
        std::string id;
        line >> id;
        return rig::tool(display, {"xwininfo", "-id", id}).find("IsViewable") != std::string::npos;
    });
    if (!shown) throw std::runtime_error("the popup did not appear");
    return program;
}

using pictures::decodeJpeg;
using pictures::Picture;

// R, G, B at a pixel, each reduced to 0 or 1 (dark or bright).
std::string colour(const Picture& image, int x, int y)
{
    const uint8_t* p = image.at(x, y);
    return std::to_string(p[0] / 128) + std::to_string(p[1] / 128) + std::to_string(p[2] / 128);
}

std::pair<int, int> pixelOf(const Json& reply, double x, double y)
{
    const Json frame = reply["frame"];
    return {int((x - double(frame["x"].integer())) * double(reply["w"].integer()) / double(frame["w"].integer())),
            int((y - double(frame["y"].integer())) * double(reply["h"].integer()) / double(frame["h"].integer()))};
}

}  // namespace

TEST(Screen, ScreensAreRandrMonitorsInGlobalCoordinates)
{
    rig::RigDisplay display({.twoMonitors = true, .dockTop = 30});
    rig::Agent agent(display);
    const Json reply = agent.requestJson(R"({"op":"screens"})");
    ASSERT_TRUE(reply["ok"].boolean()) << reply.text();
    // xrandr lists "N: +*NAME W/mmxH/mm+X+Y NAME", the primary marked with "*".
    const std::string monitors = rig::tool(display, {"xrandr", "--listmonitors"});
    const std::regex line(R"(\d+: \+?(\*?)\S+ (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))");
    struct Monitor {
        bool primary;
        int w, h, x, y;
    };
    std::vector<Monitor> listed;
    for (std::sregex_iterator it(monitors.begin(), monitors.end(), line), end; it != end; ++it)
        listed.push_back({(*it)[1] == "*", std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[5])});
    ASSERT_EQ(listed.size(), 2u) << monitors;
    ASSERT_EQ(reply["screens"].size(), 2u);
    const Monitor& primary = listed[0].primary ? listed[0] : listed[1];
    const Monitor& other = listed[0].primary ? listed[1] : listed[0];
    int index = 0;
    for (const Monitor* m : {&primary, &other}) {
        const Json s = reply["screens"][size_t(index++)];
        EXPECT_EQ(s["x"].integer(), m->x - primary.x) << s.text();
        EXPECT_EQ(s["y"].integer(), m->y - primary.y) << s.text();
        EXPECT_EQ(s["w"].integer(), m->w);
        EXPECT_EQ(s["h"].integer(), m->h);
        EXPECT_EQ(s["primary"].boolean(), m == &primary);
        EXPECT_EQ(s["scale"].integer(), 1);
    }
    // The dock reserves the root's top 30 rows: the primary (from root row 144) keeps all of
    // itself, the second monitor (from row 0) loses 30 rows.
    EXPECT_EQ(reply["screens"][0]["visible"].text(), R"({"x":0,"y":0,"w":1920,"h":1080})");
    EXPECT_EQ(reply["screens"][1]["visible"].text(), R"({"x":1920,"y":-114,"w":1280,"h":1194})");
}

TEST(Screen, ScreenshotsShowWindowsThatBypassTheWindowManager)
{
    rig::RigDisplay display({.twoMonitors = true});
    rig::Agent agent(display);
    // One popup on the primary (root +144 rows), one on the second monitor.
    const auto magenta = popup(display, "#ff00ff", 700, 500);
    const auto cyan = popup(display, "#00ffff", 2400, 100);
    expectOk(agent, R"({"op":"moveTo","x":5,"y":5})");

    // The primary, scaled from 1920 to 1280 wide: the popup's middle at global (840, 440).
    Json reply = agent.requestJson(R"({"op":"screenshot"})");
    ASSERT_TRUE(reply["ok"].boolean()) << reply.text();
    EXPECT_EQ(reply["frame"].text(), R"({"x":0,"y":0,"w":1920,"h":1080})");
    EXPECT_EQ(reply["w"].integer(), 1280);
    EXPECT_EQ(reply["h"].integer(), 720);
    Picture image = decodeJpeg(reply["jpg"].str());
    ASSERT_EQ(image.width, 1280);
    auto [px, py] = pixelOf(reply, 840, 440);
    EXPECT_EQ(colour(image, px, py), "101");
    std::tie(px, py) = pixelOf(reply, 1500, 800);
    EXPECT_NE(colour(image, px, py), "101");

    // The second screen, at one pixel per point: the cyan popup's middle at global (2540, 40).
    reply = agent.requestJson(R"({"op":"screenshot","screen":1})");
    EXPECT_EQ(reply["frame"].text(), R"({"x":1920,"y":-144,"w":1280,"h":1224})");
    image = decodeJpeg(reply["jpg"].str());
    std::tie(px, py) = pixelOf(reply, 2540, 40);
    EXPECT_EQ(colour(image, px, py), "011");

    // A rectangle over the popup's corner: popup inside, desktop outside.
    reply = agent.requestJson(R"({"op":"screenshot","x":650,"y":306,"w":100,"h":100})");
    EXPECT_EQ(reply["frame"].text(), R"({"x":650,"y":306,"w":100,"h":100})");
    image = decodeJpeg(reply["jpg"].str());
    ASSERT_EQ(image.width, 100);
    EXPECT_EQ(colour(image, 75, 75), "101");
    EXPECT_NE(colour(image, 25, 25), "101");

    // The pointer is drawn: over the popup, where nothing else is, its I-beam's pixels differ
    // from the popup's colour.
    expectOk(agent, R"({"op":"moveTo","x":840,"y":440})");
    reply = agent.requestJson(R"({"op":"screenshot","x":830,"y":430,"w":40,"h":40})");
    image = decodeJpeg(reply["jpg"].str());
    int other = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) other += colour(image, x, y) != "101";
    EXPECT_GT(other, 4);

    EXPECT_EQ(agent.request(R"({"op":"screenshot","screen":7})"), R"({"error":"no screen 7","ok":false})");
}

TEST(Screen, PointerMovesAndReadsOnBothMonitors)
{
    rig::RigDisplay display({.twoMonitors = true});
    rig::Agent agent(display);
    const struct {
        const char* line;
        std::pair<int, int> global;
    } steps[] = {
        {R"({"op":"moveTo","x":100,"y":200})", {100, 200}},
        {R"({"op":"moveTo","x":2500,"y":-100})", {2500, -100}},
        {R"({"op":"moveTo","x":3199.6,"y":1079.5})", {3199, 1079}},
        {R"({"op":"moveTo","x":-50,"y":5000})", {0, 1079}},
        {R"({"op":"click","x":1920,"y":-144})", {1920, -144}},
    };
    for (const auto& step : steps) {
        expectOk(agent, step.line);
        // The primary starts 144 rows down the root.
        EXPECT_EQ(pointerPosition(display), std::make_pair(step.global.first, step.global.second + 144)) << step.line;
        EXPECT_EQ(agent.request(R"({"op":"pointer"})"), "{\"x\":" + std::to_string(step.global.first) + ",\"y\":" +
                                                            std::to_string(step.global.second) + ",\"buttons\":[],\"ok\":true}");
    }
    expectOk(agent, R"({"op":"mouseButton","button":"left","down":true})");
    EXPECT_EQ(agent.request(R"({"op":"pointer"})"), R"({"x":1920,"y":-144,"buttons":["left"],"ok":true})");
    expectOk(agent, R"({"op":"mouseButton","button":"left"})");
}

TEST(Screen, ClicksArriveAsPacedSeriesWithHeldModifiers)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.position = "200,200"});
    rig::Agent agent(display);
    // The probe's client area starts below the frame's title bar.
    const std::string into = R"("x":400,"y":350)";
    size_t from = probe.mark();
    expectOk(agent, R"({"op":"click","count":3,)" + into + "}");
    rig::waitUntil([&] { return eventsOf(probe, "button_release", from).size() >= 3; });
    auto presses = eventsOf(probe, "button_press", from);
    auto releases = eventsOf(probe, "button_release", from);
    ASSERT_EQ(presses.size(), 3u);
    ASSERT_EQ(releases.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(presses[i]["button"].integer(), 1);
        EXPECT_EQ(presses[i]["root_x"].integer(), 400);
        EXPECT_EQ(presses[i]["root_y"].integer(), 350);
        // Every event at its own time, the series well inside a toolkit's 400 ms.
        EXPECT_GT(releases[i]["time"].integer(), presses[i]["time"].integer());
        if (i > 0) {
            EXPECT_GT(presses[i]["time"].integer(), releases[i - 1]["time"].integer());
        }
    }
    EXPECT_LT(presses[2]["time"].integer() - presses[0]["time"].integer(), 400);
    const int64_t lastPress = presses[2]["time"].integer();

    // A single click right after is no fourth click of the series, and Shift held by "key" applies.
    expectOk(agent, R"({"op":"key","name":"shift","down":true})");
    from = probe.mark();
    expectOk(agent, R"({"op":"click","button":"right"})");
    expectOk(agent, R"({"op":"click"})");
    rig::waitUntil([&] { return eventsOf(probe, "button_release", from).size() >= 2; });
    presses = eventsOf(probe, "button_press", from);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0]["button"].integer(), 3);
    EXPECT_EQ(presses[1]["button"].integer(), 1);
    EXPECT_GE(presses[1]["time"].integer() - lastPress, 400);
    EXPECT_TRUE(hasMod(presses[0], "Shift"));
    EXPECT_TRUE(hasMod(presses[1], "Shift"));
    expectOk(agent, R"({"op":"key","name":"shift"})");
}

TEST(Screen, CombosPressInOrderAndReleaseInReverse)
{
    rig::RigDisplay display;
    rig::Probe probe(display);
    rig::Agent agent(display);
    expectOk(agent, "{\"op\":\"activate\",\"id\":\"" + std::to_string(probe.window()) + "\"}");
    probe.waitForEvent("focus_in");

    const auto keys = [&](size_t from, const char* kind) {
        std::vector<std::string> names;
        for (const Json& e : eventsOf(probe, kind, from)) names.push_back(e["keysym"].str());
        return names;
    };
    size_t from = probe.mark();
    expectOk(agent, R"({"op":"combo","keys":"ctrl+shift+t"})");
    rig::waitUntil([&] { return keys(from, "key_release").size() >= 3; });
    EXPECT_EQ(keys(from, "key_press"), (std::vector<std::string>{"Control_L", "Shift_L", "T"}));
    EXPECT_EQ(keys(from, "key_release"), (std::vector<std::string>{"T", "Shift_L", "Control_L"}));
    const Json t = eventsOf(probe, "key_press", from)[2];
    EXPECT_TRUE(hasMod(t, "Control") && hasMod(t, "Shift")) << t.text();

    // Keysym names and aliases.
    from = probe.mark();
    expectOk(agent, R"({"op":"combo","keys":"KP_Add"})");
    expectOk(agent, R"({"op":"combo","keys":"control+Return"})");
    expectOk(agent, R"({"op":"combo","keys":"F13"})");
    rig::waitUntil([&] { return keys(from, "key_release").size() >= 4; });
    EXPECT_EQ(keys(from, "key_press"), (std::vector<std::string>{"KP_Add", "Control_L", "Return", "F13"}));

    // An unknown name presses nothing; Shift held through "key" stays held.
    from = probe.mark();
    EXPECT_EQ(agent.request(R"({"op":"combo","keys":"shift+Retrun"})"), R"({"error":"unknown key: Retrun","ok":false})");
    expectOk(agent, R"({"op":"key","name":"shift","down":true})");
    expectOk(agent, R"({"op":"combo","keys":"shift+a"})");
    expectOk(agent, R"({"op":"key","name":"b","down":true})");
    expectOk(agent, R"({"op":"key","name":"b"})");
    rig::waitUntil([&] { return keys(from, "key_press").size() >= 3 && keys(from, "key_release").size() >= 2; });
    EXPECT_EQ(keys(from, "key_press"), (std::vector<std::string>{"Shift_L", "A", "B"}));
    EXPECT_EQ(keys(from, "key_release"), (std::vector<std::string>{"A", "B"}));
    expectOk(agent, R"({"op":"key","name":"shift"})");
}

TEST(Screen, WindowDetailsListMinimisedWindows)
{
    rig::RigDisplay display;
    rig::Probe shown(display, {.title = "shown", .position = "300,250"});
    rig::Probe hidden(display, {.title = "hidden"});
    rig::Agent agent(display);
    expectOk(agent, "{\"op\":\"activate\",\"id\":\"" + std::to_string(shown.window()) + "\"}");
    rig::tool(display, {"xdotool", "windowminimize", std::to_string(hidden.window())});
    const std::string hiddenId = std::to_string(hidden.window());
    ASSERT_TRUE(rig::waitUntil([&] {
        return agent.request(R"({"op":"windows"})").find(hiddenId) == std::string::npos;
    }));
    const Json reply = agent.requestJson(R"({"op":"windows","details":true})");
    ASSERT_EQ(reply["windows"].size(), 2u) << reply.text();
    const Json first = reply["windows"][0], second = reply["windows"][1];
    EXPECT_EQ(first["id"].str(), std::to_string(shown.window()));
    EXPECT_EQ(first["x"].integer(), 300);
    EXPECT_EQ(first["y"].integer(), 250);
    EXPECT_TRUE(first["focused"].boolean());
    EXPECT_FALSE(first["minimized"].boolean());
    EXPECT_EQ(second["id"].str(), hiddenId);
    EXPECT_FALSE(second["focused"].boolean());
    EXPECT_TRUE(second["minimized"].boolean());
    EXPECT_EQ(reply["windows"][0].keys(),
              (std::vector<std::string>{"id", "title", "app", "x", "y", "w", "h", "focused", "minimized"}));
}

TEST(Screen, GtkCountsDoubleAndTripleClicks)
{
    // A GTK entry selects the word under a double click and the whole line under a triple
    // click, and offers the selection as PRIMARY, which xclip reads.
    rig::RigDisplay display;
    rig::Program dialog(display, {"zenity", "--entry", "--entry-text", "alpha beta gamma"});
    rig::Agent agent(display);
    Json dialogWindow;
    bool found = false;
    ASSERT_TRUE(rig::waitUntil(
        [&] {
            const Json list = agent.requestJson(R"({"op":"windows","details":true})")["windows"];
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i]["app"].str() == "Zenity") dialogWindow = list[i], found = true;
            return found;
        },
        milliseconds(15000)));
    // The entry runs across the dialog just below its middle; its first word is at the left.
    const std::string at = R"("x":)" + std::to_string(dialogWindow["x"].integer() + 40) + R"(,"y":)" +
                           std::to_string(dialogWindow["y"].integer() + dialogWindow["h"].integer() / 2 + 8);
    const auto selected = [&](const std::string& text) {
        return rig::waitUntil(
            [&] { return rig::runTool(display, {"xclip", "-o", "-selection", "primary"}).out == text; },
            milliseconds(3000));
    };
    for (int round = 0; round < 5; ++round) {
        expectOk(agent, R"({"op":"click","count":2,)" + at + "}");
        EXPECT_TRUE(selected("alpha")) << "round " << round;
        expectOk(agent, R"({"op":"click","count":3,)" + at + "}");
        EXPECT_TRUE(selected("alpha beta gamma")) << "round " << round;
    }
}
