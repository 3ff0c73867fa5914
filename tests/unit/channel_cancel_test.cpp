// Cancelling a long request from outside it, on the simulated desktop's clock.
#include "operations/cancel.h"
#include "jsonl/handle.h"
#include "jsonl/loop.h"
#include "protocol/reply.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace {

using std::chrono::milliseconds;

// Simulated uptime in seconds, whereas requests and pauses count in milliseconds; waitedMs()
// converts.
constexpr double start = 1000.0;

long waitedMs()
{
    // Rounded, not truncated: many small slices added up can give 1233.9999, which truncation
    // would report as 1233.
    return std::lround((sim::desktop().uptime - start) * 1000);
}

// Cancels once the clock has reached that many milliseconds after the start.
void cancelAt(long ms)
{
    // Runs inside the waiting code, so the cancellation arrives in mid-request without a second
    // thread. It fires again on later waits until the hook is removed.
    sim::desktop().afterWait = [ms] {
        if (waitedMs() >= ms) operations::requestCancel();
    };
}

class CancelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        sim::desktop().uptime = start;
        operations::clearCancel();
        operations::stopRequested = 0;
    }
    void TearDown() override
    {
        // Both flags are process-wide; one left set would end the pauses of the next test at once.
        operations::clearCancel();
        operations::stopRequested = 0;
    }
};

TEST_F(CancelTest, PauseWaitsTheWholeTimeInShortSlices)
{
    EXPECT_TRUE(operations::pauseFor(milliseconds(1234)));
    EXPECT_EQ(waitedMs(), 1234);
    const auto& sleeps = sim::desktop().sleeps;
    // At 10 ms a slice, 1234 ms takes at least 124 sleeps; the slice length bounds how late a
    // cancellation is noticed.
    EXPECT_LE(*std::max_element(sleeps.begin(), sleeps.end()), 0.010 + 1e-9);

    sim::desktop().uptime = start;
    EXPECT_TRUE(operations::pauseFor(milliseconds(0)));
    EXPECT_EQ(waitedMs(), 0);
}

TEST_F(CancelTest, PauseEndsAtOnceWhenCancelledOrStopped)
{
    operations::requestCancel();
    EXPECT_TRUE(operations::cancelRequested());
    EXPECT_FALSE(operations::pauseFor(milliseconds(500)));
    EXPECT_EQ(waitedMs(), 0);
    operations::clearCancel();
    EXPECT_FALSE(operations::cancelRequested());

    cancelAt(100);
    EXPECT_FALSE(operations::pauseFor(milliseconds(60000)));
    EXPECT_EQ(waitedMs(), 100);

    operations::clearCancel();
    // Without the hook, only the stop flag can end this pause.
    sim::desktop().afterWait = nullptr;
    operations::stopRequested = 1;
    EXPECT_FALSE(operations::pauseFor(milliseconds(500)));
}

TEST_F(CancelTest, SettleStopsWhenCancelledAndTheNextRequestStartsAfresh)
{
    // Changes 50 ms apart leave no quiet spell of the 150 ms that the second request below needs
    // to settle.
    sim::desktop().screenChanges = {start + 0.01};
    cancelAt(1000);
    // Still changing until the cancellation: the reply comes within one slice of it.
    for (double t = 0.05; t < 5; t += 0.05) sim::desktop().screenChanges.push_back(start + t);
    EXPECT_EQ(jsonl::replyLine(R"({"op":"settle","timeout":5000})"), "{\"error\":\"cancelled\",\"ok\":false}\n");
    EXPECT_GE(waitedMs(), 1000);
    EXPECT_LE(waitedMs(), 1050);
    EXPECT_EQ(sim::desktop().openWatches, 0);

    // The cancellation belonged to that request: the next one runs in full.
    sim::desktop().afterWait = nullptr;
    sim::desktop().screenChanges.clear();
    sim::desktop().uptime = start;
    // The old flag is still set, so replyLine has to drop it before starting the new request.
    EXPECT_TRUE(operations::cancelRequested());
    EXPECT_EQ(jsonl::replyLine(R"({"op":"settle"})"), "{\"changed\":false,\"ok\":true}\n");
    EXPECT_EQ(waitedMs(), 150);
}

}  // namespace
