#include "jsonl/loop.h"

#include "operations/cancel.h"
#include "jsonl/handle.h"
#include "protocol/reply.h"
#include "protocol/utf8.h"
#include "platform/clipboard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

namespace jsonl {

using namespace protocol;


std::string replyLine(std::string line)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    repairUtf8(line);
    std::string out;
    try {
        const auto request = parseRequest(line);
        line = std::string();
        // A cancellation asked for during the previous request ends with it.
        operations::clearCancel();
        const Reply reply = request ? handle(*request) : ok(false, {{"error", "bad request"}});
        encodeReply(reply, out);
    } catch (const std::bad_alloc&) {
        // Every request line gets its line, even when its reply could not be built.
        out = "{\"ok\":false}";
    }
    out.push_back('\n');
    return out;
}

// Returns once input is readable, answering the platform's own traffic (another application
// pasting what the agent offers) while it waits; false once a stop is requested. The stop
// signals are held back from the flag's last check until the wait, which opens them in the same
// step as it starts (pselect): one that arrives between the two still ends the wait, rather than
// leaving the agent asleep until more input comes.
bool awaitInput(int input)
{
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int signal : operations::stopSignals) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    sigset_t waiting = before;
    for (int signal : operations::stopSignals) sigdelset(&waiting, signal);
    bool readable = false;
    while (!operations::stopRequested) {
        platform::servePendingEvents();
        const int traffic = platform::pendingEventsDescriptor();
        fd_set watched;
        FD_ZERO(&watched);
        FD_SET(input, &watched);
        if (traffic >= 0) FD_SET(traffic, &watched);
        const int ready = ::pselect(std::max(input, traffic) + 1, &watched, nullptr, nullptr, nullptr, &waiting);
        if (ready < 0 && errno == EINTR) continue;
        // Input readable, or a failed wait whose cause the read then reports.
        if (ready < 0 || FD_ISSET(input, &watched)) {
            readable = true;
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return readable;
}

// After a stop request, how long the controller may take no byte of the reply line in progress
// before the agent gives the line up and ends.
static constexpr int stopWriteWaitMs = 1000;

bool writeLine(int output, const std::string& line)
{
    size_t written = 0;
    while (written < line.size()) {
        if (operations::stopRequested) {
            // The reply in progress is still delivered whole to a controller that takes it; only
            // one that has stopped reading is given up on, so a stop never waits on it forever.
            // A write is then at most what the pipe surely takes without blocking.
            pollfd ready{output, POLLOUT, 0};
            const int polled = ::poll(&ready, 1, stopWriteWaitMs);
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0 || !(ready.revents & POLLOUT)) return false;
            const ssize_t n = ::write(output, line.data() + written, std::min<size_t>(line.size() - written, PIPE_BUF));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            written += static_cast<size_t>(n);
            continue;
        }
        const ssize_t n = ::write(output, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

void serve(int input, int output, Responder respond)
{
    std::string pending;  // bytes read; those before `start` are served already
    size_t start = 0;
    size_t scanned = 0;   // pending holds no line feed between start and scanned
    std::string chunk(1 << 16, '\0');
    bool ended = false;
    while (true) {
        if (operations::stopRequested) return;
        const size_t end = pending.find('\n', scanned);
        if (end == std::string::npos && !ended) {
            pending.erase(0, start);
            start = 0;
            scanned = pending.size();
            if (!awaitInput(input)) continue;
            const ssize_t n = ::read(input, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ended = true;
            else pending.append(chunk.data(), static_cast<size_t>(n));
            continue;
        }
        if (end == std::string::npos && start == pending.size()) return;
        const size_t stop = end == std::string::npos ? pending.size() : end;
        std::string line(pending, start, stop - start);
        start = end == std::string::npos ? pending.size() : end + 1;
        scanned = start;
        const std::string reply = respond(std::move(line));
        if (!reply.empty() && !writeLine(output, reply)) return;
    }
}

}  // namespace jsonl
