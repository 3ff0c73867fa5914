// The desktop failing under the agent: the window manager killed, the X server killed and
// started again on the same display.
#include "faults_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

const std::string bothGranted = R"({"accessibility":true,"screen":true,"ok":true})";

std::string withId(const std::string& operation, uint32_t window, const std::string& more = "")
{
    return R"({"op":")" + operation + R"(","id":")" + std::to_string(window) + "\"" + more + "}";
}

// The listed size of a window; nothing when "windows" does not list it.
std::optional<std::pair<int64_t, int64_t>> sizeOf(rig::Agent& agent, uint32_t window)
{
    const rig::Json listing = agent.requestJson(R"({"op":"windows"})")["windows"];
    for (size_t i = 0; i < listing.size(); ++i)
        if (listing[i]["id"].str() == std::to_string(window))
            return std::pair{listing[i]["w"].integer(), listing[i]["h"].integer()};
    return std::nullopt;
}

std::string focusedWindow(const rig::RigDisplay& display)
{
    std::string out = rig::tool(display, {"xdotool", "getwindowfocus"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The text of the key presses a probe logs from `from` on, once it holds two characters.
std::string typedInto(rig::Probe& probe, size_t from)
{
    std::string typed;
    try {
        probe.waitFor(
            [&](const rig::Json& event) {
                if (event["event"].str() == "key_press" && event.has("text")) typed += event["text"].str();
                return typed.size() >= 4;
            },
            rig::milliseconds(5000), from);
    } catch (const std::exception&) {
    }
    return typed;
}

// A reply the protocol allows for any request: one JSON object with a Boolean "ok".
void expectWellFormed(const std::string& request, const std::string& reply)
{
    try {
        rig::parseJson(reply)["ok"].boolean();
    } catch (const std::exception& error) {
        ADD_FAILURE() << request << " got " << reply << ": " << error.what();
    }
}

}  // namespace

TEST(FaultsDesktop, WindowManagerKilledInMidSessionLeavesTheServersOwnWindowOperations)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    rig::Probe first(display, {.title = "first", .size = "300x200"});
    rig::Probe second(display, {.title = "second", .size = "300x200"});
    ASSERT_TRUE(sizeOf(agent, first.window()));
    ASSERT_EQ(agent.request(withId("activate", first.window())), R"({"ok":true})");

    display.killWindowManager();
    // The server hands the clients back to the root when it has closed the manager's connection;
    // from then on a window's bounds are its own, without a frame.
    ASSERT_TRUE(rig::waitUntil([&] {
        const auto one = sizeOf(agent, first.window()), two = sizeOf(agent, second.window());
        return one == std::pair<int64_t, int64_t>{300, 200} && two == one;
    })) << agent.request(R"({"op":"windows"})");

    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted);
    const rig::Json capture = agent.requestJson(withId("capture", first.window()));
    EXPECT_TRUE(capture["ok"].boolean()) << capture.text();
    if (capture["ok"].boolean()) {
        EXPECT_EQ(capture["w"].integer(), 300);
        EXPECT_EQ(capture["h"].integer(), 200);
    }
    expectWellFormed("windowIcon", agent.request(withId("windowIcon", first.window())));

    EXPECT_EQ(agent.request(withId("activate", second.window())), R"({"ok":true})");
    EXPECT_EQ(focusedWindow(display), std::to_string(second.window()));

    const auto before = sizeOf(agent, first.window());
    ASSERT_TRUE(before);
    EXPECT_EQ(agent.request(withId("fit", first.window(), R"(,"aspect":2)")), R"({"ok":true})");
    const auto fitted = sizeOf(agent, first.window());
    ASSERT_TRUE(fitted);
    EXPECT_NEAR(double(fitted->first) / double(fitted->second), 2.0, 0.02) << fitted->first << "x" << fitted->second;
    EXPECT_EQ(agent.request(withId("restore", first.window())), R"({"ok":true})");
    EXPECT_EQ(sizeOf(agent, first.window()), before);

    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

TEST(FaultsDesktop, XServerKilledInMidSessionEveryRequestIsAnsweredAndANewServerIsUsed)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    uint32_t gone = 0;
    {
        rig::Probe probe(display, {.title = "before", .size = "200x100"});
        gone = probe.window();
        ASSERT_TRUE(agent.requestJson(withId("capture", gone))["ok"].boolean());
        // Characters the keymap lacks get bound to spare keycodes on this server; the next
        // server knows nothing of those bindings.
        probe.waitForEvent("focus_in");
        EXPECT_EQ(agent.request(R"({"op":"text","text":"é€"})"), R"({"ok":true})");
        EXPECT_EQ(typedInto(probe, 0), "é€");
        display.killServer();
    }

    // Each request fails fast with the protocol's reply for it; nothing waits for the server.
    const std::vector<std::pair<std::string, std::string>> withoutServer = {
        {R"({"op":"permissions"})", R"({"accessibility":false,"screen":false,"ok":true})"},
        {R"({"op":"windows"})", R"({"windows":[],"ok":true})"},
        {withId("capture", gone), R"({"ok":false})"},
        {withId("windowIcon", gone), R"({"ok":false})"},
        {withId("activate", gone), R"({"ok":false})"},
        {withId("fit", gone, R"(,"aspect":1)"), R"({"ok":false})"},
        {withId("restore", gone), R"({"ok":false})"},
        {withId("cursorTo", gone), R"({"ok":false})"},
        {R"({"op":"mouseMove","dx":5,"dy":5})", R"({"ok":true})"},
        {R"({"op":"mouseButton","button":"left","down":true})", R"({"ok":true})"},
        {R"({"op":"mouseButton","button":"left"})", R"({"ok":true})"},
        {R"({"op":"wheel","v":120})", R"({"ok":true})"},
        {R"({"op":"text","text":"héllo"})", R"({"ok":true})"},
        {R"({"op":"nothing"})", R"({"error":"unknown op","ok":false})"},
        {"[]", R"({"error":"bad request","ok":false})"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& [request, reply] : withoutServer) EXPECT_EQ(agent.request(request), reply) << request;
    expectWellFormed("key", agent.request(R"({"op":"key","name":"shift","down":true})"));
    expectWellFormed("key", agent.request(R"({"op":"key","name":"shift"})"));
    expectWellFormed("fileIcon", agent.request(R"({"op":"fileIcon","path":"/"})"));

    display.restartServer();
    // A window under another: only a redirected window can be captured where it is covered.
    rig::Probe covered(display, {.title = "covered", .size = "200x100", .position = "0,0"});
    rig::Probe over(display, {.title = "over", .size = "300x200", .position = "0,0"});
    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted);
    ASSERT_TRUE(sizeOf(agent, covered.window()));
    const rig::Json capture = agent.requestJson(withId("capture", covered.window()));
    ASSERT_TRUE(capture["ok"].boolean()) << capture.text();
    EXPECT_EQ(capture["w"].integer(), 200);
    EXPECT_EQ(capture["h"].integer(), 100);
    expectWellFormed("windowIcon", agent.request(withId("windowIcon", covered.window())));

    // Keys and typed text reach the focused window with the new server's keymap.
    EXPECT_EQ(agent.request(withId("activate", over.window())), R"({"ok":true})");
    ASSERT_EQ(focusedWindow(display), std::to_string(over.window()));
    size_t from = over.mark();
    EXPECT_EQ(agent.request(R"({"op":"key","name":"a","down":true})"), R"({"ok":true})");
    EXPECT_EQ(agent.request(R"({"op":"key","name":"a"})"), R"({"ok":true})");
    EXPECT_EQ(over.waitForEvent("key_press", rig::milliseconds(5000), from)["text"].str(), "a");
    from = over.mark();
    EXPECT_EQ(agent.request(R"({"op":"text","text":"é€"})"), R"({"ok":true})");
    EXPECT_EQ(typedInto(over, from), "é€");

    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

// The server goes while a slow drag is on its way: the drag stops and says so, and the agent
// holds no button for the next server.
TEST(FaultsDesktop, XServerKilledInMidDragFailsTheDrag)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    ASSERT_EQ(agent.request(R"({"op":"moveTo","x":10,"y":10})"), R"({"ok":true})");
    agent.send(R"({"op":"drag","x":20,"y":20,"toX":600,"toY":400,"duration":4000})" "\n", rig::milliseconds(1000));
    // Under way: the server has the pointer past the drag's first move.
    ASSERT_TRUE(rig::waitUntil(
        [&] {
            const std::string where = rig::tool(display, {"xdotool", "getmouselocation"});
            const size_t at = where.find("x:");
            return at != std::string::npos && std::stoi(where.substr(at + 2)) > 40;
        },
        rig::milliseconds(3000)));
    display.killServer();
    EXPECT_EQ(agent.readLine(rig::milliseconds(10000)), R"({"error":"no X display","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"pointer"})"), R"({"error":"no X display","ok":false})");
    display.restartServer();
    const rig::Json pointer = agent.requestJson(R"({"op":"pointer"})");
    ASSERT_TRUE(pointer["ok"].boolean()) << pointer.text();
    EXPECT_EQ(pointer["buttons"].size(), 0u);
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

// The server goes while a burst of requests is being served: some requests meet a connection
// that breaks under them; each still gets one well-formed reply, in order.
TEST(FaultsDesktop, XServerKilledWhileABurstIsServedAnswersEveryRequest)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    std::vector<std::unique_ptr<rig::Probe>> probes;
    for (int i = 0; i < 3; ++i)
        probes.push_back(std::make_unique<rig::Probe>(display, rig::ProbeOptions{.title = "burst " + std::to_string(i),
                                                                                 .size = "320x200"}));
    std::vector<std::string> sent;
    std::string burst;
    for (int round = 0; round < 60; ++round)
        for (const auto& probe : probes)
            for (const std::string& request :
                 {withId("capture", probe->window()), std::string(R"({"op":"windows"})"),
                  withId("windowIcon", probe->window()), withId("fit", probe->window(), R"(,"aspect":1.25)"),
                  withId("restore", probe->window()), std::string(R"({"op":"permissions"})")}) {
                sent.push_back(request);
                burst += request + "\n";
            }
    agent.send(burst, rig::milliseconds(30000));
    for (size_t i = 0; i < sent.size(); ++i) {
        if (i == 40) display.killServer();
        expectWellFormed(sent[i], agent.readLine(rig::milliseconds(30000)));
    }
    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), R"({"accessibility":false,"screen":false,"ok":true})");
    probes.clear();
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

// An agent started while its display has no server answers as one without a desktop, and takes
// up the server once one is there: event source, keymap and all.
TEST(FaultsDesktop, AgentStartedBeforeItsServerTakesItUpLater)
{
    rig::RigDisplay display;
    display.killServer();
    rig::Agent agent(display);
    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), R"({"accessibility":false,"screen":false,"ok":true})");
    EXPECT_EQ(agent.request(R"({"op":"windows"})"), R"({"windows":[],"ok":true})");
    EXPECT_EQ(agent.request(R"({"op":"key","name":"shift","down":true})"), R"({"ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"key","name":"shift"})"), R"({"ok":false})");

    display.restartServer();
    rig::Probe probe(display, {.title = "late", .size = "300x200", .position = "0,0"});
    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted);
    EXPECT_EQ(agent.request(withId("activate", probe.window())), R"({"ok":true})");
    ASSERT_EQ(focusedWindow(display), std::to_string(probe.window()));
    EXPECT_EQ(agent.request(R"({"op":"text","text":"é€"})"), R"({"ok":true})");
    EXPECT_EQ(typedInto(probe, 0), "é€");
    EXPECT_TRUE(agent.requestJson(withId("capture", probe.window()))["ok"].boolean());

    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

// More server restarts than the agent keeps broken connections for: each new server is taken up.
// The descriptors a process has open.
size_t openDescriptors(pid_t pid)
{
    std::error_code error;
    const std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

// Every connection to a server that went away is let go of once the request that found it gone
// is answered: the agent holds as many descriptors after six servers as after the first.
TEST(FaultsDesktop, XServerGoneAndBackAgainAndAgain)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    size_t descriptors = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted);
        if (round == 0) descriptors = openDescriptors(agent.pid());
        EXPECT_TRUE(rig::waitUntil([&] { return openDescriptors(agent.pid()) == descriptors; }))
            << openDescriptors(agent.pid()) << " descriptors open, " << descriptors << " after the first server";
        display.killServer();
        EXPECT_EQ(agent.request(R"({"op":"permissions"})"), R"({"accessibility":false,"screen":false,"ok":true})");
        EXPECT_EQ(agent.request(R"({"op":"windows"})"), R"({"windows":[],"ok":true})");
        display.restartServer();
    }
    rig::Probe probe(display, {.title = "last", .size = "300x200"});
    EXPECT_TRUE(agent.requestJson(withId("capture", probe.window()))["ok"].boolean());
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}
