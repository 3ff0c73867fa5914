// Small requests through the command channel: batches of "permissions" requests served by the
// request loop over pipes, on the simulated desktop, so that only the channel's own work (reading
// lines, decoding, dispatch, encoding, writing) is measured.
//
//   channel_bench --results FILE [--requests N] [--rounds N]
#include "support.h"

#include "channel/loop.h"
#include "platform/sim/desktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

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

// One batch through serve(): the requests written by one thread, the replies read by another.
double batchSeconds(const std::string& batch, size_t requests)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) fail("pipe");
    size_t replies = 0;
    const auto start = Clock::now();
    std::thread writer([&] {
        for (size_t written = 0; written < batch.size();) {
            const ssize_t n = write(in[1], batch.data() + written, batch.size() - written);
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        close(in[1]);
    });
    std::thread reader([&] { replies = drain(out[0]); });
    channel::serve(in[0], out[1]);
    close(out[1]);
    writer.join();
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(in[0]);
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

    batchSeconds(batch, static_cast<size_t>(requests));  // warm-up
    std::vector<double> rates;
    for (int round = 0; round < rounds; ++round)
        rates.push_back(requests / batchSeconds(batch, static_cast<size_t>(requests)));

    // Per request: one reply built and written to a pipe that another thread drains, timed alone.
    int out[2];
    if (pipe2(out, O_CLOEXEC)) fail("pipe");
    std::thread reader([&] { drain(out[0]); });
    std::vector<double> each;
    each.reserve(static_cast<size_t>(requests));
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        channel::writeLine(out[1], channel::replyLine(line));
        each.push_back(micros(Clock::now() - start));
    }
    close(out[1]);
    reader.join();
    close(out[0]);

    const Stats rate = stats(rates);
    Row row;
    row.what = "\"permissions\" through the channel, batches of " + std::to_string(requests / 1000) + ",000";
    row.ours = figure({rate.median / 1000, rate.min / 1000, rate.max / 1000}, "k requests/s", 0) + "; per request p50 " +
               fixed(percentile(each, 0.5), 1) + " µs, p99 " + fixed(percentile(each, 0.99), 1) + " µs";
    row.peer = "—";
    row.ratio = "—";
    row.goal = "≥ 100k requests/s, p99 reported";
    row.met = rate.median >= 100000 ? "yes" : "no";
    writeRow(results, row);
    return 0;
}
