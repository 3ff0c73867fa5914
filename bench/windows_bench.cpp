// "activate", "fit" and "restore" round trips on one window manager: two windows take turns at
// the front; each is fitted at two aspects and restored. Reported, not compared: the peer row is
// one `xdotool windowactivate --sync` process per activation.
#include "support.h"

#include <string>
#include <vector>

using namespace bench;

static double timed(Agent& agent, const std::string& line, std::string* reply = nullptr)
{
    const auto start = Clock::now();
    const std::string answer = request(agent, line);
    const double ms = millis(Clock::now() - start);
    if (reply) *reply = answer;
    return ms;
}

static std::string idLine(const char* op, const std::string& id, const std::string& extra = "")
{
    return std::string(R"({"op":")") + op + R"(","id":")" + id + "\"" + extra + "}";
}

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const std::string wm = options.get("wm", "openbox");
    const std::string results = options.get("results");
    const std::vector<std::string> windows = {options.get("first"), options.get("second")};
    const int rounds = options.number("rounds", 20);
    if (windows[0].empty() || windows[1].empty() || results.empty()) fail("--first, --second and --results are needed");

    Agent agent = startAgent(options.get("agent"));
    std::vector<double> activate, fit, restore, peer;
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& id : windows) {
            activate.push_back(timed(agent, idLine("activate", id)));
            std::string reply;
            fit.push_back(timed(agent, idLine("fit", id, round % 2 ? R"(,"aspect":1.5)" : R"(,"aspect":1)"), &reply));
            if (reply != R"({"ok":true})") ++refused;
            restore.push_back(timed(agent, idLine("restore", id)));
            peer.push_back(run({"xdotool", "windowactivate", "--sync", id}).elapsedMs);
        }
    }
    stopAgent(agent);

    const auto row = [&](const std::string& what, const std::vector<double>& ours, const std::string& note) {
        const Stats s = stats(ours);
        writeRow(results, {what + " on " + wm, figure(s, "ms") + note,
                           what == "activate" ? "xdotool windowactivate --sync: " + figure(stats(peer), "ms") : "—",
                           what == "activate" ? fixed(stats(peer).median / s.median, 1) + "× faster" : "—", "reported",
                           "—", 0, 0, ""});
    };
    row("activate", activate, "");
    row("fit", fit, refused ? "; the window manager refused " + std::to_string(refused) + " of " +
                                  std::to_string(fit.size()) + " (tiled windows)"
                            : "");
    row("restore", restore, "");
    return 0;
}
