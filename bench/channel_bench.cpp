// Small requests through the command channel: batches of "permissions" requests served by the
// request loop, read from a file and answered through a pipe, on the simulated desktop, so that only the channel's own work (reading
// lines, decoding, dispatch, encoding, writing) is measured.
//
//   channel_bench --results FILE [--requests N] [--rounds N]
#include "support.h"

#include "jsonl/loop.h"
#include "platform/sim/desktop.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads the pipe to its end, counting reply lines.
size_t drain(int fd)
{
    std::vector<char> buffer(1 << 16);
    size_t lines = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) return lines;
        for (ssize_t i = 0; i < n; ++i) lines += buffer[static_cast<size_t>(i)] == '\n';
    }
}

// One batch through serve(): the requests read from a file, as from `deskhand < requests`, the
// replies written to a pipe that another thread reads.
double batchSeconds(int requestsFile, size_t requests)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC)) fail("pipe");
    lseek(requestsFile, 0, SEEK_SET);
    size_t replies = 0;
    const auto start = Clock::now();
    std::thread reader([&] { replies = drain(out[0]); });
    jsonl::serve(requestsFile, out[1]);
    close(out[1]);
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(out[0]);
    if (replies != requests) fail("replies lost: " + std::to_string(replies) + " of " + std::to_string(requests));
    sim::desktop().permissionCalls.clear();
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const std::string results = options.get("results");
    const int requests = options.number("requests", 100000), rounds = options.number("rounds", 7);
    if (results.empty()) fail("usage: channel_bench --results FILE [--requests N] [--rounds N]");

    const std::string line = R"({"op":"permissions"})";
    std::string batch;
    for (int i = 0; i < requests; ++i) batch += line + "\n";

    const int requestsFile = memfd_create("requests", MFD_CLOEXEC);
    if (requestsFile < 0 || write(requestsFile, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size()))
        fail("cannot write the requests");
    batchSeconds(requestsFile, static_cast<size_t>(requests));  // warm-up
    std::vector<double> rates;
    // Processor time of the whole process (serving and reading the replies), which the load of
    // other processes on the machine does not inflate as it does the elapsed time.
    const double cpuBefore = processorSeconds();
    for (int round = 0; round < rounds; ++round)
        rates.push_back(requests / batchSeconds(requestsFile, static_cast<size_t>(requests)));
    const double cpuPerRequest = (processorSeconds() - cpuBefore) / rounds / requests * 1e6;

    // Per request: one reply built and written to a pipe that another thread drains, timed alone.
    int out[2];
    if (pipe2(out, O_CLOEXEC)) fail("pipe");
    std::thread reader([&] { drain(out[0]); });
    std::vector<double> each;
    each.reserve(static_cast<size_t>(requests));
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        jsonl::writeLine(out[1], jsonl::replyLine(line));
        each.push_back(micros(Clock::now() - start));
    }
    close(out[1]);
    reader.join();
    close(out[0]);

    const Stats rate = stats(rates);
    Row row;
    row.what = "\"permissions\" through the channel, batches of " + std::to_string(requests / 1000) + ",000";
    row.ours = figure({rate.median / 1000, rate.min / 1000, rate.max / 1000}, "k requests/s", 0) + "; per request p50 " +
               fixed(percentile(each, 0.5), 1) + " µs, p99 " + fixed(percentile(each, 0.99), 1) + " µs; processor time " + fixed(cpuPerRequest, 1) + " µs per request";
    row.peer = "—";
    row.ratio = "—";
    row.goal = "≥ 100k requests/s, p99 reported";
    row.met = rate.median >= 100000 ? "yes" : "no";
    writeRow(results, row);
    return 0;
}
