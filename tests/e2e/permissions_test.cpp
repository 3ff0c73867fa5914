// The trust checks on a real display: XTEST is there and the screen can be read.
#include "rig.h"

#include <gtest/gtest.h>

TEST(Permissions, BothAreGrantedOnARigDisplay)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), R"({"accessibility":true,"screen":true,"ok":true})");
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}
