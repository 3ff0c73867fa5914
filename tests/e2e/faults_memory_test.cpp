// Memory running out in the middle of a request: a capture of a window too large for the
// agent's address-space limit fails that request alone, and the agent goes on serving.
#include "input_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// An agent under AddressSanitizer reserves terabytes of address space for its shadow memory, so
// it cannot start under such a limit: the release build is used then, when it has been built.
std::string limitedAgent()
{
#if defined(__SANITIZE_ADDRESS__)
    return std::filesystem::exists(DESKHAND_RELEASE_BINARY) ? DESKHAND_RELEASE_BINARY : "";
#else
    return "-";
#endif
}

}  // namespace

TEST(FaultsMemory, ACaptureBeyondTheMemoryLimitFailsAloneAndServingGoesOn)
{
    const std::string agentPath = limitedAgent();
    if (agentPath.empty()) GTEST_SKIP() << "needs the release build (" << DESKHAND_RELEASE_BINARY << ") beside a sanitized one";
    rig::RigDisplay display;
    rig::Probe huge(display, {.title = "huge", .size = "7990x5990", .position = "0,0"});
    rig::Probe small(display, {.title = "small", .size = "300x200", .position = "100,100"});
    // The shell sets the limit and runs the agent: the rig's own ("$1"), or the release build.
    const std::string run = agentPath == "-" ? "\"$1\"" : "\"" + agentPath + "\"";
    rig::Agent agent(display, {}, {"/bin/sh", "-c", "ulimit -v 409600 && exec " + run, "limited"});
    const std::string hugeId = std::to_string(huge.window()), smallId = std::to_string(small.window());
    EXPECT_EQ(agent.request(R"({"op":"capture","maxWidth":8000,"id":")" + hugeId + "\"}", rig::milliseconds(60000)),
              R"({"ok":false})");
    for (int i = 0; i < 3; ++i) {
        const rig::Json reply = agent.requestJson(R"({"op":"capture","maxWidth":300,"id":")" + smallId + "\"}");
        EXPECT_TRUE(reply["ok"].boolean()) << reply.text();
        EXPECT_EQ(agent.request(R"({"op":"capture","maxWidth":8000,"id":")" + hugeId + "\"}", rig::milliseconds(60000)),
                  R"({"ok":false})");
    }
    EXPECT_TRUE(agent.requestJson(R"({"op":"windows"})")["ok"].boolean());
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}
