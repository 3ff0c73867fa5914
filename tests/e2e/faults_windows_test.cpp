// Windows that close under the agent: between the listing and the request that names them, and
// while requests on them are in flight.
#include "faults_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const std::string bothGranted = R"({"accessibility":true,"screen":true,"ok":true})";

std::string withId(const std::string& operation, uint32_t window)
{
    return R"({"op":")" + operation + R"(","id":")" + std::to_string(window) + "\"" + (operation == "fit" ? R"(,"aspect":1.5)" : "") +
           (operation == "cursorTo" ? R"(,"x":0.5,"y":0.5)" : "") + "}";
}

// Every operation that names a window.
const std::vector<std::string> windowOperations = {"capture", "windowIcon", "activate", "fit", "restore", "cursorTo"};

}  // namespace

TEST(FaultsWindows, AWindowClosedAfterTheListingFailsTheOperationAndTheNextRequestIsServed)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    std::vector<std::unique_ptr<rig::Probe>> probes;
    for (const std::string& operation : windowOperations)
        probes.push_back(std::make_unique<rig::Probe>(display, rig::ProbeOptions{.title = "closes before " + operation,
                                                                                 .size = "240x160"}));
    const rig::Json listing = agent.requestJson(R"({"op":"windows"})")["windows"];
    for (const auto& probe : probes) {
        bool listed = false;
        for (size_t i = 0; i < listing.size(); ++i) listed = listed || listing[i]["id"].str() == std::to_string(probe->window());
        ASSERT_TRUE(listed) << probe->window() << " is not in " << listing.text();
    }
    // A window that was fitted has a frame to restore.
    for (size_t i = 0; i < windowOperations.size(); ++i)
        if (windowOperations[i] == "restore") {
            ASSERT_EQ(agent.request(withId("fit", probes[i]->window())), R"({"ok":true})");
        }

    for (size_t i = 0; i < windowOperations.size(); ++i) {
        const uint32_t window = probes[i]->window();
        probes[i].reset();
        ASSERT_TRUE(rig::waitUntil([&] { return !faults::windowExists(display, window); })) << window;
        EXPECT_EQ(agent.request(withId(windowOperations[i], window)), R"({"ok":false})") << windowOperations[i];
        EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted) << "after " << windowOperations[i];
    }
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

// Windows close while a burst of requests on them is being served: each request still gets one
// reply, in order, either the operation's success or the failure reply.
TEST(FaultsWindows, WindowsClosingWhileRequestsOnThemRunAreAnsweredEachInOrder)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    std::vector<std::unique_ptr<rig::Probe>> probes;
    for (int i = 0; i < 6; ++i)
        probes.push_back(std::make_unique<rig::Probe>(display, rig::ProbeOptions{.title = "vanishing " + std::to_string(i),
                                                                                 .size = "200x120"}));
    std::string burst;
    std::vector<std::string> sent;
    for (int round = 0; round < 20; ++round)
        for (const auto& probe : probes)
            for (const std::string& operation : windowOperations) {
                sent.push_back(withId(operation, probe->window()));
                burst += sent.back() + "\n";
            }
    agent.send(burst, rig::milliseconds(30000));
    // Close the windows one by one while the agent works through the burst.
    size_t replies = 0;
    for (size_t closed = 0; replies < sent.size(); ++replies) {
        if (replies % (sent.size() / probes.size()) == 5 && closed < probes.size()) probes[closed++].reset();
        const rig::Json reply = rig::parseJson(agent.readLine(rig::milliseconds(30000)));
        const bool ok = reply["ok"].boolean();
        if (!ok) {
            EXPECT_EQ(reply.size(), 1u) << sent[replies] << " got " << reply.text();
        }
        if (ok && sent[replies].find("\"capture\"") != std::string::npos) {
            EXPECT_TRUE(reply.has("jpg")) << reply.text();
        }
        if (ok && sent[replies].find("\"windowIcon\"") != std::string::npos) {
            EXPECT_TRUE(reply.has("png")) << reply.text();
        }
    }
    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted);
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}
