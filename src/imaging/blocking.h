// Runs one operation on a worker thread while the request thread waits for its value: the
// request path stays synchronous while the platform work happens elsewhere.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// The worker that runs the operations, one after another: started on first use and kept for the
// life of the process, as a shared worker pool keeps its threads, so that a call costs no thread
// start (and leaves no record of a dead thread behind in the runtime).
struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
};

// The process's worker; null when no thread could be started. Never freed: its thread may still
// be waiting for work while the process exits.
inline Worker* sharedWorker()
{
    static Worker* const worker = [] {
        auto* started = new Worker;
        try {
            std::thread([started] {
                while (true) {
                    std::unique_lock guard(started->lock);
                    started->wake.wait(guard, [started] { return !started->jobs.empty(); });
                    std::function<void()> job = std::move(started->jobs.front());
                    started->jobs.pop_front();
                    guard.unlock();
                    job();
                }
            }).detach();
        } catch (const std::system_error&) {
            delete started;
            return static_cast<Worker*>(nullptr);
        }
        return started;
    }();
    return worker;
}

// Starts the operation on the worker thread. When no thread can be started the operation is not
// run and the call yields Result{}; so does an operation that throws (running out of memory
// while it builds its result, say).
template <typename Result>
Pending<Result> startBlocking(std::function<Result()> operation)
{
    auto handoff = std::make_shared<Handoff<Result>>();
    Worker* worker = sharedWorker();
    if (!worker) {
        handoff->slot.emplace();
        handoff->done.release();
        return {std::move(handoff)};
    }
    {
        std::lock_guard guard(worker->lock);
        worker->jobs.emplace_back([operation = std::move(operation), handoff]() mutable {
            // An exception cannot cross to the caller's thread, and left to itself it would end
            // the process: the operation then yields Result{}, its "nothing obtained".
            try {
                handoff->slot.emplace(operation());
            } catch (...) {
                handoff->slot.emplace();
            }
            handoff->done.release();
        });
    }
    worker->wake.notify_one();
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
