// Input, side by side with xdotool: pointer moves, key presses, clicks and typed text through the
// agent's requests against one xdotool process doing the same, run alternately in one session.
// Typed text is judged where it lands: a deskhand-probe window logs every key it receives, and a
// run is done once all of its characters have arrived there (and the command has finished).
//
// Text the keymap lacks is also typed into a GTK editor (mousepad), which reads its keys more
// slowly than the probe: it saves what it received, and the saved file is compared with what was
// sent, character by character.
//
//   input_bench --agent PATH --probe PATH --work DIR --results FILE [--rounds N] [--text-rounds N]
//               [--foreign-rounds N] [--editor-rounds N] [--only NAME] [--skip NAME]
//
// Needs DISPLAY with a window manager, xdotool and mousepad.
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

// The probe's log, read as it grows: the characters its key presses produced and how often it
// reloaded the keymap.
struct ProbeLog {
    int fd = -1;
    std::string partial;
    std::u32string text;
    int keymaps = 0;
    size_t lines = 0;
    uint32_t window = 0;
    bool focused = false;
    Clock::time_point lastChange{};
};

void appendUtf8Decoded(std::string_view bytes, std::u32string& out)
{
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < length && i + k < bytes.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        out.push_back(point);
        i += length;
    }
}

// The value of a string member in one log line, unescaped (the probe escapes only quote,
// backslash and control characters).
std::string stringMember(std::string_view line, std::string_view key)
{
    std::string marker = "\"";
    marker.append(key).append("\":\"");
    const size_t start = line.find(marker);
    if (start == std::string_view::npos) return {};
    std::string out;
    for (size_t i = start + marker.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
            out.push_back(line[i]);
            continue;
        }
        const char c = line[++i];
        if (c == 'u' && i + 4 < line.size()) {
            out.push_back(static_cast<char>(std::strtol(std::string(line.substr(i + 1, 4)).c_str(), nullptr, 16)));
            i += 4;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void readLog(ProbeLog& log)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(log.fd, buffer, sizeof buffer);
        if (n <= 0) break;
        log.partial.append(buffer, static_cast<size_t>(n));
    }
    size_t start = 0;
    for (size_t end; (end = log.partial.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(log.partial.data() + start, end - start);
        ++log.lines;
        log.lastChange = Clock::now();
        if (line.starts_with(R"({"event":"key_press")")) {
            appendUtf8Decoded(stringMember(line, "text"), log.text);
        } else if (line.starts_with(R"({"event":"keymap")")) {
            ++log.keymaps;
        } else if (line.starts_with(R"({"event":"ready")")) {
            log.window = static_cast<uint32_t>(std::strtoul(line.substr(line.find("\"window\":") + 9).data(), nullptr, 10));
        } else if (line.starts_with(R"({"event":"focus_in")")) {
            log.focused = true;
        }
    }
    log.partial.erase(0, start);
}

void nap()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Waits (bounded) until the log has not grown for a while, so a run sees none of the last one's
// events.
void settle(ProbeLog& log)
{
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    readLog(log);
    log.lastChange = Clock::now();
    while (Clock::now() < deadline) {
        readLog(log);
        if (Clock::now() - log.lastChange > std::chrono::milliseconds(300)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fail("the probe never went quiet");
}

std::string utf8(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// How many of the sent characters arrived in order: the longest common subsequence.
size_t inOrder(std::u32string_view sent, std::u32string_view received)
{
    std::vector<size_t> row(received.size() + 1, 0), next(received.size() + 1, 0);
    for (const char32_t c : sent) {
        for (size_t j = 0; j < received.size(); ++j)
            next[j + 1] = c == received[j] ? row[j] + 1 : std::max(next[j], row[j + 1]);
        std::swap(row, next);
    }
    return row.back();
}

struct Typed {
    double ms = 0;
    size_t arrived = 0;  // characters that arrived in order
    bool exact = false;  // all of them, nothing else
    int keymaps = 0;
};

// One typing run: starts it, then waits until every character arrived and the command is done;
// when characters are lost, until the command is done and the probe has been quiet for a while.
template <typename Start, typename Done>
Typed typeRun(ProbeLog& log, std::u32string_view sent, Start start, Done done)
{
    settle(log);
    const size_t from = log.text.size();
    const int keymapsBefore = log.keymaps;
    const auto begin = Clock::now();
    start();
    bool finished = false;
    Clock::time_point finishedAt{}, arrivedAt{};
    const auto deadline = begin + std::chrono::seconds(600);
    for (;;) {
        const size_t before = log.text.size();
        readLog(log);
        if (log.text.size() != before) arrivedAt = Clock::now();
        if (!finished && done()) {
            finished = true;
            finishedAt = Clock::now();
        }
        const bool all = log.text.size() - from >= sent.size();
        if (finished && all) break;
        if (finished && Clock::now() - log.lastChange > std::chrono::seconds(2)) break;
        if (Clock::now() > deadline) fail("typing did not finish within 10 minutes");
        nap();
    }
    Typed typed;
    typed.ms = millis(std::max(finishedAt, arrivedAt) - begin);
    const std::u32string_view received = std::u32string_view(log.text).substr(from);
    typed.exact = received == sent;
    typed.arrived = typed.exact ? sent.size() : inOrder(sent, received);
    typed.keymaps = log.keymaps - keymapsBefore;
    return typed;
}

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::u32string asciiText(size_t length)
{
    uint32_t state = 7;
    std::u32string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char32_t>(0x20 + nextRandom(state) % 95));
    return text;
}

// Cyrillic, CJK and emoji, none of which the US keymap holds.
std::u32string foreignText(size_t length)
{
    uint32_t state = 11;
    std::u32string text;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t r = nextRandom(state);
        switch (r % 3) {
        case 0: text.push_back(static_cast<char32_t>(0x0410 + (r >> 2) % 64)); break;
        case 1: text.push_back(static_cast<char32_t>(0x4E00 + (r >> 2) % 200)); break;
        default: text.push_back(static_cast<char32_t>(0x1F600 + (r >> 2) % 80)); break;
        }
    }
    return text;
}

std::string count(size_t n)
{
    const std::string digits = std::to_string(n);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

void expectOk(const std::string& reply, const std::string& what)
{
    if (reply.find("\"ok\":true") == std::string::npos) fail(what + " replied " + reply);
}

// Alternates single requests of ours with single xdotool processes; per-action times in ms.
struct Paired {
    std::vector<double> ours, peer;
};

template <typename Ours, typename Peer>
Paired alternate(int rounds, int oursPerPeer, Ours ours, Peer peer)
{
    Paired p;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < oursPerPeer; ++i) {
            const auto start = Clock::now();
            ours(i);
            p.ours.push_back(millis(Clock::now() - start));
        }
        const auto start = Clock::now();
        peer(round);
        p.peer.push_back(millis(Clock::now() - start));
    }
    return p;
}

Row speedRow(const std::string& what, const std::string& label, const Paired& p, const std::string& peerName, double goal)
{
    const Stats ours = stats(p.ours), peer = stats(p.peer);
    const double ratio = peer.median / ours.median;
    Row row;
    row.what = what;
    row.ours = figure({ours.median * 1000, ours.min * 1000, ours.max * 1000}, "µs", 0);
    row.peer = peerName + ": " + figure(peer, "ms");
    row.ratio = fixed(ratio, 1) + "× faster";
    row.goal = "≥ " + fixed(goal, 0) + "× faster";
    row.met = ratio >= goal ? "yes" : "no";
    row.chartRatio = ratio;
    row.chartGoal = goal;
    row.chartLabel = label;
    return row;
}


std::string readFile(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[1 << 16];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

// The window that has the focus, by name, as xdotool reads it.
std::string focusedName()
{
    std::string name;
    if (FILE* out = popen("xdotool getwindowfocus getwindowname 2>/dev/null", "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, out)) name += buffer;
        pclose(out);
    }
    return name;
}

// What the editor holds, once saved: the file read until it holds as many characters as were
// sent and stops changing (bounded).
std::u32string savedText(Agent& agent, const std::string& path, size_t characters)
{
    expectOk(request(agent, R"({"op":"combo","keys":"ctrl+s"})"), "ctrl+s");
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::string last;
    auto stableSince = Clock::now();
    for (;;) {
        const std::string now = readFile(path);
        if (now != last) {
            last = now;
            stableSince = Clock::now();
        }
        std::u32string text;
        appendUtf8Decoded(last, text);
        if (text.size() >= characters && Clock::now() - stableSince > std::chrono::milliseconds(300)) return text;
        if (Clock::now() - stableSince > std::chrono::seconds(3) || Clock::now() > deadline) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Characters per second into a GTK editor for text the keymap lacks, the agent against xdotool
// type with its default delay, and how many characters arrived wrong (changed, lost or added).
// The agent's time runs to its reply, which comes once the editor has read the keys; xdotool's to
// its exit, when it has sent them.
void editorRow(Agent& agent, const std::string& work, const std::string& results, int runs)
{
    const std::string path = work + "/editor-bench.txt";
    const std::u32string sent = foreignText(1000);
    const std::string line = R"({"op":"text","text":)" + jsonString(utf8(sent)) + "}";
    const auto clear = [&] {
        expectOk(request(agent, R"({"op":"combo","keys":"ctrl+a"})"), "ctrl+a");
        expectOk(request(agent, R"({"op":"key","name":"delete","down":true})"), "delete");
        expectOk(request(agent, R"({"op":"key","name":"delete"})"), "delete");
        savedText(agent, path, 0);
    };
    const auto wrong = [&](const std::u32string& received) {
        return std::max(sent.size(), received.size()) - inOrder(sent, received);
    };
    run({"sh", "-c", ": > " + path});
    // Its own instance: a mousepad already running elsewhere would otherwise open the file itself.
    const pid_t editor = spawn({"mousepad", "--disable-server", path});
    // The window manager may keep the focus where the rows before left it (a new window does not
    // take it from one used a moment ago): the editor's window is activated once it is there.
    for (int i = 0; i < 300 && focusedName().find("editor-bench.txt") == std::string::npos; ++i) {
        if (i % 20 == 19) std::system("xdotool search --name editor-bench.txt windowactivate >/dev/null 2>&1");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (focusedName().find("editor-bench.txt") == std::string::npos) fail("mousepad did not come up with the focus");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    std::vector<double> oursRate, peerRate;
    size_t oursWrong = 0, peerWrong = 0;
    for (int r = 0; r < runs; ++r) {
        clear();
        auto begin = Clock::now();
        expectOk(request(agent, line), "text");
        oursRate.push_back(static_cast<double>(sent.size()) / (millis(Clock::now() - begin) / 1000));
        oursWrong += wrong(savedText(agent, path, sent.size()));

        clear();
        begin = Clock::now();
        if (run({"xdotool", "type", utf8(sent)}).status) fail("xdotool failed");
        peerRate.push_back(static_cast<double>(sent.size()) / (millis(Clock::now() - begin) / 1000));
        peerWrong += wrong(savedText(agent, path, sent.size()));
    }
    kill(editor, SIGTERM);
    finish(editor);
    const Stats ours = stats(oursRate), peer = stats(peerRate);
    Row row;
    row.what = "1,000 characters missing from the keymap into mousepad (GTK 3), characters per second";
    row.ours = figure(ours, "/s", 0) + "; " + count(oursWrong) + " wrong of " + count(sent.size() * size_t(runs));
    row.peer = "xdotool type: " + figure(peer, "/s", 0) + "; " + count(peerWrong) + " wrong";
    const double ratio = ours.median / peer.median;
    row.ratio = fixed(ratio, 1) + "× faster";
    row.goal = "faster, 0 wrong";
    row.met = ratio > 1 && oursWrong == 0 ? "yes" : "no";
    row.chartRatio = ratio;
    row.chartGoal = 1;
    row.chartLabel = "text into GTK editor";
    writeRow(results, row);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const std::string agentPath = options.get("agent"), probePath = options.get("probe"), work = options.get("work", "/tmp"),
                      results = options.get("results");
    const int rounds = options.number("rounds", 200), textRounds = options.number("text-rounds", 5),
              foreignRounds = options.number("foreign-rounds", 3);
    const std::string only = options.get("only");
    if (agentPath.empty() || probePath.empty() || results.empty())
        fail("usage: input_bench --agent PATH --probe PATH --results FILE [--work DIR] [--rounds N] [--text-rounds N]");
    const std::string skipped = options.get("skip");
    const auto wanted = [&](const std::string& name) { return (only.empty() || only == name) && skipped != name; };

    // The probe: a window that takes the keys and clicks and logs them.
    const std::string logPath = work + "/probe.log";
    const pid_t probe = spawn({probePath, "--title", "deskhand input bench", "--size", "900x600", "--log", logPath});
    ProbeLog log;
    for (int i = 0; i < 1000 && log.fd < 0; ++i) {
        log.fd = open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (log.fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 1000 && !log.window; ++i) {
        readLog(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!log.window) fail("the probe did not start");

    Agent agent = startAgent(agentPath);
    if (request(agent, R"({"op":"mouseMove"})").find("unknown op") != std::string::npos) {
        // An agent built before input was routed: the rows say so rather than the run failing.
        for (const char* what : {"\"mouseMove\" round trip", "\"key\" press + release", "click (press + release requests)",
                                 "10,000 ASCII characters typed", "2,000 characters missing from the keymap"})
        {
            Row row;
            row.what = what;
            row.ours = "— (input not routed by this agent)";
            row.peer = row.ratio = row.goal = "—";
            row.met = "no";
            writeRow(results, row);
        }
        stopAgent(agent);
        kill(probe, SIGTERM);
        finish(probe);
        return 0;
    }
    const std::string id = std::to_string(log.window);
    expectOk(request(agent, R"({"op":"activate","id":")" + id + "\"}"), "activate");
    for (int i = 0; i < 500 && !log.focused; ++i) {
        readLog(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!log.focused) fail("the probe did not get the focus");
    expectOk(request(agent, R"({"op":"cursorTo","id":")" + id + R"(","x":0.5,"y":0.5})"), "cursorTo");

    if (wanted("mouseMove")) {
        const Paired p = alternate(
            rounds, 10,
            [&](int i) { request(agent, i % 2 ? R"({"op":"mouseMove","dx":-1,"dy":0})" : R"({"op":"mouseMove","dx":1,"dy":0})"); },
            [&](int round) {
                if (run({"xdotool", "mousemove_relative", "--", round % 2 ? "-1" : "1", "0"}).status) fail("xdotool failed");
            });
        writeRow(results, speedRow("\"mouseMove\" round trip", "mouseMove", p, "xdotool mousemove_relative", 10));
    }
    if (wanted("key")) {
        const Paired p = alternate(
            rounds, 10,
            [&](int) {
                request(agent, R"({"op":"key","name":"a","down":true})");
                request(agent, R"({"op":"key","name":"a","down":false})");
            },
            [&](int) {
                if (run({"xdotool", "key", "--delay", "0", "a"}).status) fail("xdotool failed");
            });
        writeRow(results, speedRow("\"key\" press + release", "key", p, "xdotool key --delay 0", 10));
    }
    if (wanted("click")) {
        const Paired p = alternate(
            rounds, 10,
            [&](int) {
                request(agent, R"({"op":"mouseButton","button":"left","down":true})");
                request(agent, R"({"op":"mouseButton","button":"left","down":false})");
            },
            [&](int) {
                if (run({"xdotool", "click", "--delay", "0", "1"}).status) fail("xdotool failed");
            });
        writeRow(results, speedRow("click (press + release requests)", "click", p, "xdotool click --delay 0", 10));
    }

    // Typed text: the agent's one request against one xdotool process, alternately.
    const auto typing = [&](const std::string& what, const std::string& label, const std::u32string& sent, int runs,
                            const std::vector<std::string>& peerArgs, bool foreign) {
        const std::string line = R"({"op":"text","text":)" + jsonString(utf8(sent)) + "}";
        std::vector<double> oursMs, peerMs;
        std::vector<double> oursKeymaps, peerKeymaps;
        size_t oursWorst = sent.size(), peerWorst = sent.size();
        bool oursExact = true;
        for (int r = 0; r < runs; ++r) {
            const Typed ours = typeRun(
                log, sent, [&] { send(agent, line); },
                [&] {
                    // The reply is read as soon as it is there; it is short.
                    pollfd ready{agent.out, POLLIN, 0};
                    if (agent.pending.find('\n') == std::string::npos && poll(&ready, 1, 0) <= 0) return false;
                    expectOk(readReply(agent), "text");
                    return true;
                });
            oursMs.push_back(ours.ms);
            oursKeymaps.push_back(ours.keymaps);
            oursWorst = std::min(oursWorst, ours.arrived);
            oursExact = oursExact && ours.exact;

            pid_t peer = 0;
            const Typed theirs = typeRun(
                log, sent, [&] { peer = spawn(peerArgs); },
                [&] {
                    int status = 0;
                    return waitpid(peer, &status, WNOHANG) == peer;
                });
            peerMs.push_back(theirs.ms);
            peerKeymaps.push_back(theirs.keymaps);
            peerWorst = std::min(peerWorst, theirs.arrived);
        }
        const Stats ours = stats(oursMs), peer = stats(peerMs);
        const double ratio = peer.median / ours.median;
        const double goal = foreign ? 1 : 10;
        Row row;
        row.what = what;
        row.ours = figure(ours, "ms", 0) + "; " + (oursExact ? "all " + count(sent.size()) + " arrived in order"
                                                             : "at worst " + count(oursWorst) + " arrived in order");
        row.peer = peerArgs[0] + " " + peerArgs[1] + (foreign ? "" : " --delay 0") + ": " + figure(peer, "ms", 0) + "; " +
                   (peerWorst == sent.size() ? "all arrived" : "at worst " + count(peerWorst) + " arrived in order");
        if (foreign) {
            row.ours += "; " + fixed(stats(oursKeymaps).median, 0) + " keymap changes";
            row.peer += "; " + fixed(stats(peerKeymaps).median, 0) + " keymap changes";
        }
        row.ratio = fixed(ratio, 1) + "× faster";
        row.goal = foreign ? "faster, no character lost" : "≥ 10× faster, all arriving";
        row.met = ratio >= goal && (foreign ? ratio > 1 : true) && oursExact ? "yes" : "no";
        row.chartRatio = ratio;
        row.chartGoal = goal;
        row.chartLabel = label;
        writeRow(results, row);
    };
    if (wanted("text")) {
        const std::u32string sent = asciiText(10000);
        typing("10,000 ASCII characters typed", "text ASCII", sent, textRounds,
               {"xdotool", "type", "--delay", "0", utf8(sent)}, false);
    }
    if (wanted("foreign")) {
        const std::u32string sent = foreignText(2000);
        typing("2,000 characters missing from the keymap", "text non-keymap", sent, foreignRounds,
               {"xdotool", "type", utf8(sent)}, true);
    }

    if (wanted("editor")) editorRow(agent, work, results, options.number("editor-rounds", 3));

    stopAgent(agent);
    kill(probe, SIGTERM);
    finish(probe);
    return 0;
}
