#include "imaging/blocking.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

using imaging::blocking;

TEST(Blocking, ReturnsAValueStoredBeforeTheCallerWaits)
{
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    auto pending = imaging::startBlocking<int>([&worker] {
        worker = std::this_thread::get_id();
        return 7;
    });
    // Let the worker store and signal before anyone waits: the signal must be remembered.
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!signalled && std::chrono::steady_clock::now() < deadline) {
        signalled = pending.handoff->done.try_acquire();
        if (!signalled) std::this_thread::yield();
    }
    ASSERT_TRUE(signalled);
    pending.handoff->done.release();
    EXPECT_EQ(imaging::finishBlocking(std::move(pending)), 7);
    EXPECT_NE(worker, caller);
}

TEST(Blocking, NothingIsAValueAndCallsDoNotShareTheirSlot)
{
    const auto caller = std::this_thread::get_id();
    std::thread::id first, second;
    EXPECT_EQ(blocking<std::optional<int>>([&first] {
                  first = std::this_thread::get_id();
                  return std::optional<int>(41);
              }),
              41);
    EXPECT_EQ(blocking<std::optional<int>>([&second] {
                  second = std::this_thread::get_id();
                  return std::optional<int>();
              }),
              std::nullopt);
    EXPECT_NE(first, caller);
    EXPECT_NE(second, caller);
}

// An exception thrown on the worker would end the process there; it becomes the operation's
// "nothing", and the worker goes on serving later calls.
TEST(Blocking, AnOperationThatThrowsYieldsNothingAndTheWorkerLivesOn)
{
    EXPECT_EQ(blocking<std::optional<int>>([]() -> std::optional<int> { throw std::bad_alloc(); }), std::nullopt);
    EXPECT_EQ(blocking<std::optional<int>>([]() -> std::optional<int> { throw std::runtime_error("x"); }), std::nullopt);
    EXPECT_EQ(blocking<std::optional<int>>([] { return std::optional<int>(3); }), 3);
}
