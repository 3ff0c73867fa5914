// Waiting on the worker thread for a completion handler that the system calls on a thread of its
// choosing. Each wait is bounded: a capture service that never answers (wedged, or held by a
// consent prompt nobody answers) would otherwise hold the worker, and with it every later
// request, for good. After captureWaitSeconds the call fails; a completion that comes later finds
// its call abandoned and keeps nothing.
#pragma once

#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>

#include <mutex>
#include <optional>
#include <utility>

namespace macos {

inline constexpr int64_t captureWaitSeconds = 10;

// What one call shares with its completion handler, which may run after the call has given up:
// held through a shared pointer by both. Whoever comes second under the lock sees the other's
// mark: the handler stores its value only while the call still waits, and the call takes
// whatever was stored when it stops waiting.
template <typename Value>
struct Completion {
    std::mutex lock;
    bool abandoned = false;
    std::optional<Value> value;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
};

// Stores the value unless the call has given up (the value is then dropped); returns whether it
// was stored.
template <typename Value>
bool deliver(Completion<Value>& completion, Value&& value)
{
    {
        std::lock_guard guard(completion.lock);
        if (completion.abandoned) return false;
        completion.value.emplace(std::move(value));
    }
    dispatch_semaphore_signal(completion.done);
    return true;
}

// Ends a call that delivers nothing (an error).
template <typename Value>
void fail(Completion<Value>& completion)
{
    dispatch_semaphore_signal(completion.done);
}

// Waits for the completion at most `seconds`, then gives up; the value, if it came.
template <typename Value>
std::optional<Value> await(Completion<Value>& completion, int64_t seconds = captureWaitSeconds)
{
    dispatch_semaphore_wait(completion.done, dispatch_time(DISPATCH_TIME_NOW, seconds * static_cast<int64_t>(NSEC_PER_SEC)));
    std::lock_guard guard(completion.lock);
    completion.abandoned = true;
    return std::move(completion.value);
}

// Owns one reference to a Quartz image: what a screenshot's handler keeps of the image it is
// lent, released wherever the value ends, delivered or dropped.
struct ImageReference {
    CGImageRef image = nullptr;
    explicit ImageReference(CGImageRef retained) : image(retained) {}
    ImageReference(ImageReference&& other) noexcept : image(std::exchange(other.image, nullptr)) {}
    ImageReference(const ImageReference&) = delete;
    ImageReference& operator=(const ImageReference&) = delete;
    ImageReference& operator=(ImageReference&&) = delete;
    ~ImageReference()
    {
        if (image) CGImageRelease(image);
    }
};

}  // namespace macos
