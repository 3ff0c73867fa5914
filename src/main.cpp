#include "jsonl/loop.h"
#include "operations/cancel.h"
#include "imaging/blocking.h"
#include "input/input.h"
#include "mcp/command_line.h"
#include "mcp/server.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/startup.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

// The thread that reads requests: the one a stop signal must interrupt.
static pthread_t mainThread;

// Ends serving after the request in progress; the wait for input returns with EINTR. A signal
// that reaches another thread all the same (one started by a system library with the signals
// open) is passed on to the main thread, whose wait would otherwise go on.
static void requestStop(int signal)
{
    operations::stopRequested = 1;
    if (!pthread_equal(pthread_self(), mainThread)) pthread_kill(mainThread, signal);
}

int main(int argc, char** argv)
{
    const mcp::CommandLine options = mcp::readCommandLine(argc, argv);
    if (options.exitStatus) return *options.exitStatus;

    // A controller that stops reading ends the agent through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread or connection exists, so that the watcher shares neither.
    platform::startReleaseWatcher();
    mainThread = pthread_self();
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int signal : operations::stopSignals) {
        sigaction(signal, &stop, nullptr);
        sigaddset(&stops, signal);
    }

    // The stop signals are blocked while start-up starts threads (the platform's own, and the
    // worker of blocking calls, started here rather than on first use), which inherit the
    // blocked set; then opened again on the main thread alone. One arriving meanwhile waits.
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    input::startInput();
    platform::startDesktop();
    imaging::sharedWorker();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    if (options.mcp)
        mcp::serve(STDIN_FILENO, STDOUT_FILENO);
    else
        jsonl::serve(STDIN_FILENO, STDOUT_FILENO);
    input::releaseHeld();
    platform::handOverClipboard();
    platform::stopReleaseWatcher();
    return 0;
}
