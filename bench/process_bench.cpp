// Start-up and idle memory, side by side with xdotool: the agent from process start to its first
// reply ("permissions", which opens the display connection), against one xdotool process from
// start to exit; and the peak resident memory of each, the agent idle after that reply.
//
//   process_bench --agent PATH --results FILE [--rounds N]
//
// Needs DISPLAY, and xdotool.
#include "support.h"

#include <string>
#include <vector>

using namespace bench;

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const std::string agentPath = options.get("agent"), results = options.get("results");
    const int rounds = options.number("rounds", 30);
    if (agentPath.empty() || results.empty()) fail("usage: process_bench --agent PATH --results FILE [--rounds N]");

    std::vector<double> oursMs, peerMs, oursKb, peerKb;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        Agent agent = startAgent(agentPath);
        const std::string reply = request(agent, R"({"op":"permissions"})");
        oursMs.push_back(millis(Clock::now() - start));
        if (reply.find("\"ok\":true") == std::string::npos) fail("permissions replied " + reply);
        oursKb.push_back(static_cast<double>(stopAgent(agent).peakKb));

        const RunResult peer = run({"xdotool", "getmouselocation"});
        if (peer.status) fail("xdotool failed");
        peerMs.push_back(peer.elapsedMs);
        peerKb.push_back(static_cast<double>(peer.peakKb));
    }

    const Stats ours = stats(oursMs), peer = stats(peerMs);
    Row row;
    row.what = "start-up: process start to first reply";
    row.ours = figure(ours, "ms");
    row.peer = "one xdotool getmouselocation process: " + figure(peer, "ms");
    row.ratio = fixed(peer.median / ours.median, 2) + "×";
    row.goal = "reported";
    row.met = "—";
    row.chartRatio = peer.median / ours.median;
    row.chartLabel = "start-up";
    writeRow(results, row);

    const Stats oursMem = stats(oursKb), peerMem = stats(peerKb);
    const auto mb = [](const Stats& s) { return Stats{s.median / 1024, s.min / 1024, s.max / 1024}; };
    row = {};
    row.what = "peak memory, idle after the first reply";
    row.ours = figure(mb(oursMem), "MB", 1);
    row.peer = "xdotool: " + figure(mb(peerMem), "MB", 1);
    row.ratio = fixed(peerMem.median / oursMem.median, 2) + "× smaller";
    row.goal = "< 8 MB";
    row.met = oursMem.max < 8 * 1024 ? "yes" : "no";
    row.chartRatio = peerMem.median / oursMem.median;
    row.chartLabel = "memory idle";
    writeRow(results, row);
    return 0;
}
