// What the benchmark programs share: clocks and statistics, peers run as child processes with
// their peak memory, the agent driven through its pipes, and the result rows that scripts/bench
// turns into bench/RESULTS.md and the chart.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d);
double micros(Clock::duration d);

struct Stats {
    double median = 0, min = 0, max = 0;
};
Stats stats(std::vector<double> samples);
// The value below which the given fraction of the samples lie (0.99 for p99).
double percentile(std::vector<double> samples, double fraction);

[[noreturn]] void fail(const std::string& message);

// Reads "--key value" pairs; a key given without a value is an error.
struct Options {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string get(const std::string& key, const std::string& fallback = "") const;
    int number(const std::string& key, int fallback) const;
};
Options parseOptions(int argc, char** argv);

struct RunResult {
    int status = -1;       // exit code; minus the signal number when a signal ended it
    long peakKb = 0;       // the child's peak resident memory
    double elapsedMs = 0;  // spawn to exit
};

// Runs a program to its end. Spawned without fork, whose copy-on-write marking would make this
// process fault on every page it writes afterwards and slow what is measured here.
RunResult run(const std::vector<std::string>& args, bool quiet = true);

// A child started without waiting for it.
pid_t spawn(const std::vector<std::string>& args, bool quiet = true);
// Waits for a spawned child; its status and peak memory.
RunResult finish(pid_t pid);

// The agent, driven through its pipes one request at a time.
struct Agent {
    pid_t pid = 0;
    int in = -1, out = -1;
    std::string pending;  // bytes read past the last reply
};
Agent startAgent(const std::string& path);
// Sends one line (the newline is added) and returns the reply line without its newline.
std::string request(Agent& agent, const std::string& line);
void send(Agent& agent, const std::string& line);
std::string readReply(Agent& agent);
// Closes the agent's input and waits for it: its status and peak memory.
RunResult stopAgent(Agent& agent);

// One row of the report. Every field is plain text; rows go out as tab-separated lines.
struct Row {
    std::string what;       // what is measured
    std::string ours;       // our figure, "median (min–max) unit"
    std::string peer;       // the peer's or floor's figure and name
    std::string ratio;      // how the two compare, as the goal states it
    std::string goal;
    std::string met;        // "yes", "no" or "—" when only reported
    double chartRatio = 0;  // times better than the peer, for the chart; 0 leaves the row out
    double chartGoal = 0;   // the goal on the same scale; 0 when there is none
    std::string chartLabel;
};
// Appends the row to the results file (and prints it).
void writeRow(const std::string& path, const Row& row);

// "1.23 ms (1.10–1.50)": a figure with its range, with the given digits after the point.
std::string figure(const Stats& s, const std::string& unit, int digits = 2);
std::string fixed(double value, int digits);

}  // namespace bench
