// Stopping a long operation (a wait, a held key, a paced drag) from outside the request that runs
// it: a front end that keeps reading while a request runs asks for it, and the operation's waits
// notice at once.
#pragma once

#include <chrono>
#include <csignal>

namespace operations {

// Set by a signal handler to end serving after the request in progress.
extern volatile std::sig_atomic_t stopRequested;

// The signals whose handler requests a stop. While serving waits for input they are taken only
// inside the wait.
inline constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Asked by a front end to stop the operation in progress (thread-safe); cleared when the next
// request starts.
void requestCancel();
void clearCancel();
bool cancelRequested();

// Waits up to `duration` on the desktop's clock (the platform's sleep, so the simulated clock in
// unit tests), returning false at once when cancelled, or when a stop signal asks the agent to
// end. A duration of 0 or less waits not at all and only reports whether to go on.
bool pauseFor(std::chrono::milliseconds duration);

// The longest single sleep of pauseFor: how late a cancellation may be noticed.
inline constexpr std::chrono::milliseconds cancelCheckInterval{10};

}  // namespace operations
