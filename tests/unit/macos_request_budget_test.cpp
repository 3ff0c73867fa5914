// The macOS back end's total time for Accessibility requests to one application after another:
// plain C++, so it runs here too.
#include "platform/macos/request_budget.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using macos::RequestBudget;

TEST(MacosRequestBudget, EachRequestGetsItsLimitOrWhatRemainsThenNothing)
{
    const RequestBudget::Clock::time_point start{};
    const RequestBudget budget(start, 2s, 1s);
    struct Case {
        std::chrono::milliseconds at;
        std::optional<float> limit;
    } cases[] = {
        {0ms, 1.0f},         // the per-request limit
        {900ms, 1.0f},       // still a whole limit left
        {1500ms, 0.5f},      // a busy application held the previous one: what remains
        {1995ms, std::nullopt},  // too little to wait for any answer
        {2000ms, std::nullopt},
        {5000ms, std::nullopt},  // long past (the clock went on while one request waited)
    };
    for (const Case& c : cases) {
        const auto limit = budget.limitAt(start + c.at);
        ASSERT_EQ(limit.has_value(), c.limit.has_value()) << c.at.count();
        if (limit) {
            EXPECT_NEAR(*limit, *c.limit, 1e-6) << c.at.count();
        }
    }
}

TEST(MacosRequestBudget, BusyApplicationsOneAfterAnotherEndWithinTheTotal)
{
    // Every application takes the whole limit it is given: the series asks two, then stops.
    const RequestBudget::Clock::time_point start{};
    const RequestBudget budget(start, 2s, 1s);
    auto now = start;
    int asked = 0;
    while (const auto limit = budget.limitAt(now)) {
        ++asked;
        now += std::chrono::duration_cast<RequestBudget::Clock::duration>(std::chrono::duration<double>(*limit));
    }
    EXPECT_EQ(asked, 2);
    EXPECT_LE(now - start, 2s + 1ms);
}
