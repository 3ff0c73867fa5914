/*
 * Shared plumbing for the benchmark programs: it reads options, runs processes, talks to the
 * agent, and turns timings into result rows. One-shot commands go through run, which spawns and
 * then reaps the child for its status and peak memory. The agent stays alive between startAgent
 * and stopAgent, and takes newline-ended requests over one pipe while answering over another.
 * Failures along the way end the whole program through fail, so callers get no error value to
 * check.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace bench {

// The pointers borrow the strings' own buffers, so the result is usable only while args lives
// unchanged. The closing null is how exec finds the end of the list.
static std::vector<char*> argvOf(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Takes the samples by value, so sorting leaves the caller's order alone. An even count averages
// the middle two: 4, 1, 3, 2 gives 2.5.
Stats stats(std::vector<double> samples)
{
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank, with no interpolation: 20 samples at 0.95 give rank 19, index 18, the second
    // largest.
    const size_t index = std::min(samples.size() - 1, static_cast<size_t>(std::ceil(fraction * samples.size())) - 1);
    return samples[index];
}

void fail(const std::string& message)
{
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(1);
}

std::string Options::get(const std::string& key, const std::string& fallback) const
{
    // The first match wins, so a repeated option keeps its earliest value.
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return fallback;
}

int Options::number(const std::string& key, int fallback) const
{
    const std::string text = get(key);
    // atoi turns text that is not a number into 0, not into the fallback.
    return text.empty() ? fallback : std::atoi(text.c_str());
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; i += 2) {
        // Options come strictly in pairs, so a last key without a value is refused here, before
        // argv[i + 1] is read.
        if (i + 1 >= argc || std::strncmp(argv[i], "--", 2) != 0) fail(std::string("bad option: ") + argv[i]);
        options.pairs.emplace_back(argv[i] + 2, argv[i + 1]);
    }
    return options;
}

pid_t spawn(const std::vector<std::string>& args, bool quiet)
{
    auto argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    // Searches PATH for the program, and returns the error number instead of setting errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error) fail("cannot start " + args[0]);
    return pid;
}

RunResult finish(pid_t pid)
{
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) fail("wait failed");
    RunResult result;
    // A normal exit gives its code, 0 to 255; death by signal gives the negated signal number, so
    // SIGTERM reads as -15.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.peakKb = usage.ru_maxrss;
    return result;
}

RunResult run(const std::vector<std::string>& args, bool quiet)
{
    const auto start = Clock::now();
    RunResult result = finish(spawn(args, quiet));
    result.elapsedMs = millis(Clock::now() - start);
    return result;
}

Agent startAgent(const std::string& path)
{
    int toAgent[2], fromAgent[2];
    // Close-on-exec keeps these ends out of other children. One that inherited the write end would
    // hold the agent's input open after stopAgent closes it.
    if (pipe2(toAgent, O_CLOEXEC) || pipe2(fromAgent, O_CLOEXEC)) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so descriptors 0 and 1 survive into the
    // agent.
    posix_spawn_file_actions_adddup2(&actions, toAgent[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromAgent[1], 1);
    auto argv = argvOf({path});
    Agent agent;
    if (posix_spawn(&agent.pid, path.c_str(), &actions, nullptr, argv.data(), environ)) fail("cannot start " + path);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the agent's ends; while it held fromAgent[1], readReply could never see end
    // of file.
    close(toAgent[0]);
    close(fromAgent[1]);
    agent.in = toAgent[1];
    agent.out = fromAgent[0];
    return agent;
}

void send(Agent& agent, const std::string& line)
{
    const std::string text = line + "\n";
    size_t written = 0;
    // A pipe may accept only part of the text, so each pass resumes after the bytes already
    // written.
    while (written < text.size()) {
        const ssize_t n = write(agent.in, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("the agent stopped reading");
        written += static_cast<size_t>(n);
    }
}

std::string readReply(Agent& agent)
{
    char buffer[1 << 16];
    for (;;) {
        // One read may bring half a line or several. With "a\nb" pending, this returns "a" and
        // leaves "b" for the next call.
        const size_t end = agent.pending.find('\n');
        if (end != std::string::npos) {
            std::string reply = agent.pending.substr(0, end);
            agent.pending.erase(0, end + 1);
            return reply;
        }
        const ssize_t n = read(agent.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("the agent closed its output");
        agent.pending.append(buffer, static_cast<size_t>(n));
    }
}

std::string request(Agent& agent, const std::string& line)
{
    send(agent, line);
    return readReply(agent);
}

RunResult stopAgent(Agent& agent)
{
    // End of input is the only stop signal sent, and finish then blocks until the agent exits. The
    // output pipe stays open until then.
    close(agent.in);
    RunResult result = finish(agent.pid);
    close(agent.out);
    return result;
}

void writeRow(const std::string& path, const Row& row)
{
    // Appends, so successive rows and programs can share one results file. Fields are split by
    // tabs and rows by newlines, so the texts must contain neither.
    std::ofstream file(path, std::ios::app);
    file << row.what << '\t' << row.ours << '\t' << row.peer << '\t' << row.ratio << '\t' << row.goal << '\t'
         << row.met << '\t' << row.chartRatio << '\t' << row.chartGoal << '\t' << row.chartLabel << '\n';
    std::printf("%-44s ours %s | %s | %s | goal %s: %s\n", row.what.c_str(), row.ours.c_str(), row.peer.c_str(),
                row.ratio.c_str(), row.goal.c_str(), row.met.c_str());
    std::fflush(stdout);
}

std::string fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// For example, median 2.5, min 1 and max 4 in "ms" with one digit give "2.5 ms (1.0–4.0)".
std::string figure(const Stats& s, const std::string& unit, int digits)
{
    return fixed(s.median, digits) + " " + unit + " (" + fixed(s.min, digits) + "–" + fixed(s.max, digits) + ")";
}

}  // namespace bench
