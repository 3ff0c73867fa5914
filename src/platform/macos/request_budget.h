// A total time for a series of Accessibility requests to one application after another. Each
// request to a busy application may take the whole messaging limit, so a series over every
// running application could otherwise take that limit many times over. Plain C++, so the rule is
// unit-tested on any platform.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace macos {

class RequestBudget {
public:
    using Clock = std::chrono::steady_clock;

    // `total` for the whole series from `start`, at most `perRequest` for any one request.
    RequestBudget(Clock::time_point start, Clock::duration total, Clock::duration perRequest)
        : deadline_(start + total), perRequest_(perRequest)
    {
    }

    // The limit for a request made at `now`, in seconds: the per-request limit, or what remains of
    // the total when that is less; nothing once less than leastSeconds remains, as a request
    // would then give up before any application could answer.
    std::optional<float> limitAt(Clock::time_point now) const
    {
        const auto left = deadline_ - now;
        const double seconds = std::chrono::duration<double>(std::min<Clock::duration>(left, perRequest_)).count();
        if (seconds < leastSeconds) return std::nullopt;
        return static_cast<float>(seconds);
    }

    static constexpr double leastSeconds = 0.01;

private:
    Clock::time_point deadline_;
    Clock::duration perRequest_;
};

}  // namespace macos
