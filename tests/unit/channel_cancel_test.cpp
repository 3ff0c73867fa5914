// Cancelling a long request from outside it, on the simulated desktop's clock.
#include "channel/cancel.h"
#include "channel/handle.h"
#include "channel/loop.h"
#include "channel/reply.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace {

using std::chrono::milliseconds;

constexpr double start = 1000.0;

long waitedMs()
{
    return std::lround((sim::desktop().uptime - start) * 1000);
}

// Cancels once the clock has reached that many milliseconds after the start.
void cancelAt(long ms)
{
    sim::desktop().afterWait = [ms] {
        if (waitedMs() >= ms) channel::requestCancel();
    };
}

class CancelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        sim::desktop().uptime = start;
        channel::clearCancel();
        channel::stopRequested = 0;
    }
    void TearDown() override
    {
        channel::clearCancel();
        channel::stopRequested = 0;
    }
};

TEST_F(CancelTest, PauseWaitsTheWholeTimeInShortSlices)
{
    EXPECT_TRUE(channel::pauseFor(milliseconds(1234)));
    EXPECT_EQ(waitedMs(), 1234);
    const auto& sleeps = sim::desktop().sleeps;
    EXPECT_LE(*std::max_element(sleeps.begin(), sleeps.end()), 0.010 + 1e-9);

    sim::desktop().uptime = start;
    EXPECT_TRUE(channel::pauseFor(milliseconds(0)));
    EXPECT_EQ(waitedMs(), 0);
}

TEST_F(CancelTest, PauseEndsAtOnceWhenCancelledOrStopped)
{
    channel::requestCancel();
    EXPECT_TRUE(channel::cancelRequested());
    EXPECT_FALSE(channel::pauseFor(milliseconds(500)));
    EXPECT_EQ(waitedMs(), 0);
    channel::clearCancel();
    EXPECT_FALSE(channel::cancelRequested());

    cancelAt(100);
    EXPECT_FALSE(channel::pauseFor(milliseconds(60000)));
    EXPECT_EQ(waitedMs(), 100);

    channel::clearCancel();
    sim::desktop().afterWait = nullptr;
    channel::stopRequested = 1;
    EXPECT_FALSE(channel::pauseFor(milliseconds(500)));
}

TEST_F(CancelTest, SettleStopsWhenCancelledAndTheNextRequestStartsAfresh)
{
    sim::desktop().screenChanges = {start + 0.01};
    cancelAt(1000);
    // Still changing until the cancellation: the reply comes within one slice of it.
    for (double t = 0.05; t < 5; t += 0.05) sim::desktop().screenChanges.push_back(start + t);
    EXPECT_EQ(channel::replyLine(R"({"op":"settle","timeout":5000})"), "{\"error\":\"cancelled\",\"ok\":false}\n");
    EXPECT_GE(waitedMs(), 1000);
    EXPECT_LE(waitedMs(), 1050);
    EXPECT_EQ(sim::desktop().openWatches, 0);

    // The cancellation belonged to that request: the next one runs in full.
    sim::desktop().afterWait = nullptr;
    sim::desktop().screenChanges.clear();
    sim::desktop().uptime = start;
    EXPECT_TRUE(channel::cancelRequested());
    EXPECT_EQ(channel::replyLine(R"({"op":"settle"})"), "{\"changed\":false,\"ok\":true}\n");
    EXPECT_EQ(waitedMs(), 150);
}

}  // namespace
