// Runs one operation on a worker thread while the request thread waits for its value: the
// request path stays synchronous while the platform work happens elsewhere.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>

namespace imaging {

// What one call shares between the caller and its worker; each side holds a reference, and the
// last one to let go frees it, so either side may finish first.
template <typename Result>
struct Handoff {
    std::counting_semaphore<> done{0};
    // Written once by the worker before it signals, read once by the caller after the wait.
    std::optional<Result> slot;
};

// One call in flight: started, not yet waited for.
template <typename Result>
struct Pending {
    std::shared_ptr<Handoff<Result>> handoff;
};

// Starts the operation on a new detached worker thread. When no thread can be started the
// operation is not run and the call yields Result{}.
template <typename Result>
Pending<Result> startBlocking(std::function<Result()> operation)
{
    auto handoff = std::make_shared<Handoff<Result>>();
    try {
        std::thread([operation = std::move(operation), handoff]() mutable {
            handoff->slot.emplace(operation());
            handoff->done.release();
        }).detach();
    } catch (const std::system_error&) {
        handoff->slot.emplace();
        handoff->done.release();
    }
    return {std::move(handoff)};
}

// Waits, without a time limit, until the worker has stored its value, and returns it.
template <typename Result>
Result finishBlocking(Pending<Result> pending)
{
    pending.handoff->done.acquire();
    return std::move(*pending.handoff->slot);
}

// The operation's value, computed on a worker thread while the calling thread waits for it.
template <typename Result>
Result blocking(std::function<Result()> operation)
{
    return finishBlocking(startBlocking(std::move(operation)));
}

}  // namespace imaging
