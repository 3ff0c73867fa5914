// "settle" on a quiet window and on the whole screen, against what a harness without it does:
// take window images with xwd until they have stayed the same for the quiet time. Both wait for
// 150 ms of quiet; the figure is request (or first image) to answer.
//
//   settle_bench --agent PATH --probe PATH --results FILE [--work DIR] [--rounds N]
//
// Needs DISPLAY with a window manager, and xwd.
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

constexpr int quietMs = 150;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// xwd images until two stay equal across the quiet time; the milliseconds that took.
double imagesUntilQuiet(const std::vector<std::string>& target, const std::string& file)
{
    const auto start = Clock::now();
    std::vector<std::string> args = {"xwd", "-silent", "-out", file};
    args.insert(args.end(), target.begin(), target.end());
    std::string last;
    auto lastChange = start;
    while (true) {
        if (run(args).status != 0) fail("xwd failed");
        std::string image = readFile(file);
        const auto now = Clock::now();
        if (image != last) {
            last = std::move(image);
            lastChange = now;
        } else if (millis(now - lastChange) >= quietMs) {
            return millis(now - start);
        }
    }
}

// The goal (an answer within quiet + 20 ms) is for a window; the screen's figure is reported.
Row settleRow(const std::string& what, const std::vector<double>& ours, const std::vector<double>& peer,
              const std::string& peerName, const std::string& label, bool goal)
{
    const Stats o = stats(ours), p = stats(peer);
    const double p95 = percentile(ours, 0.95);
    Row row;
    row.what = what;
    row.ours = figure(o, "ms", 1) + "; p95 " + fixed(p95, 1) + " ms";
    row.peer = peerName + ": " + figure(p, "ms", 1);
    const double ratio = p.median / o.median;
    row.ratio = fixed(ratio, 2) + "× faster";
    row.goal = goal ? "≤ quiet + 20 ms (" + std::to_string(quietMs + 20) + " ms) at p95" : "reported";
    row.met = !goal ? "—" : p95 <= quietMs + 20 ? "yes" : "no";
    row.chartRatio = ratio;
    row.chartLabel = label;
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const std::string agentPath = options.get("agent"), probePath = options.get("probe"), work = options.get("work", "/tmp"),
                      results = options.get("results");
    const int rounds = options.number("rounds", 20);
    if (agentPath.empty() || probePath.empty() || results.empty())
        fail("usage: settle_bench --agent PATH --probe PATH --results FILE [--work DIR] [--rounds N]");

    const std::string logPath = work + "/settle-probe.log";
    const pid_t probe = spawn({probePath, "--title", "deskhand settle bench", "--size", "600x400", "--log", logPath});
    Agent agent = startAgent(agentPath);
    std::string id;
    for (int i = 0; i < 500 && id.empty(); ++i) {
        const std::string reply = request(agent, R"({"op":"windows"})");
        const size_t title = reply.find("deskhand settle bench");
        if (title != std::string::npos) {
            const size_t at = reply.rfind("\"id\":\"", title);
            id = reply.substr(at + 6, reply.find('"', at + 6) - (at + 6));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (id.empty()) fail("the probe window did not appear");
    // Until the new window has finished drawing.
    for (int i = 0; i < 50; ++i)
        if (request(agent, R"({"op":"settle","quiet":300,"timeout":5000})").find("\"ok\":true") != std::string::npos) break;

    const std::string file = work + "/settle.xwd";
    struct Target {
        std::string what, line, peerName, label;
        std::vector<std::string> xwd;
        bool goal;
    };
    const std::vector<Target> targets = {
        {"\"settle\" on a quiet window, quiet 150 ms", R"({"op":"settle","id":")" + id + R"(","quiet":150})",
         "xwd -id images until 150 ms unchanged", "settle (window)", {"-id", id}, true},
        {"\"settle\" on the whole quiet screen, quiet 150 ms", R"({"op":"settle","quiet":150})",
         "xwd -root images until 150 ms unchanged", "settle (screen)", {"-root"}, false},
    };
    for (const Target& target : targets) {
        std::vector<double> ours, peer;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            const std::string reply = request(agent, target.line);
            ours.push_back(millis(Clock::now() - start));
            if (reply != R"({"changed":false,"ok":true})") fail("settle replied " + reply);
            peer.push_back(imagesUntilQuiet(target.xwd, file));
        }
        writeRow(results, settleRow(target.what, ours, peer, target.peerName, target.label, target.goal));
    }
    stopAgent(agent);
    kill(probe, SIGTERM);
    finish(probe);
    return 0;
}
