// "settle" against real drawing: a terminal that keeps printing never settles, a quiet window
// settles at once, and a window that draws once during the wait settles with "changed".
#include "rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// An xterm with that title running the shell command; ended by the destructor.
class Terminal {
public:
    Terminal(const rig::RigDisplay& display, const std::string& title, const std::string& command)
    {
        std::vector<std::string> env{"DISPLAY=" + display.display()};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("DISPLAY=")) env.emplace_back(*e);
        std::vector<std::string> argv{"xterm", "-title", title, "-geometry", "60x10", "-e", "sh", "-c", command};
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error) throw std::runtime_error("cannot start xterm");
    }
    ~Terminal() { stop(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void stop()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The id of the window with that title, once the agent lists it.
std::string windowId(rig::Agent& agent, const std::string& title)
{
    std::string id;
    rig::waitUntil([&] {
        const rig::Json windows = agent.requestJson(R"({"op":"windows"})")["windows"];
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i]["title"].str() == title) id = windows[i]["id"].str();
        return !id.empty();
    });
    if (id.empty()) throw std::runtime_error("no window titled " + title);
    return id;
}

std::string settle(const std::string& id, int quiet, int timeout)
{
    return R"({"op":"settle",)" + (id.empty() ? "" : R"("id":")" + id + R"(",)") + R"("quiet":)" +
           std::to_string(quiet) + R"(,"timeout":)" + std::to_string(timeout) + "}";
}

TEST(Settle, ABusyTerminalNeverSettlesAQuietWindowAtOnce)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "quiet", .position = "900,100"});
    Terminal busy(display, "busy", "while :; do date +%N; sleep 0.02; done");
    rig::Agent agent(display);
    const std::string busyId = windowId(agent, "busy");
    const std::string quietId = std::to_string(probe.window());
    // Let both finish mapping and drawing first.
    ASSERT_TRUE(rig::waitUntil([&] { return agent.requestJson(settle(quietId, 200, 5000))["ok"].boolean(); }));

    // The terminal prints every 20 ms; a quiet time far longer stays unmet even when a loaded
    // machine holds it back for a moment.
    EXPECT_EQ(agent.request(settle(busyId, 500, 1500)), R"({"changed":true,"error":"still changing","ok":false})");
    EXPECT_EQ(agent.request(settle("", 500, 1500)), R"({"changed":true,"error":"still changing","ok":false})");
    EXPECT_EQ(agent.request(settle(quietId, 150, 800)), R"({"changed":false,"ok":true})");

    busy.stop();
    EXPECT_TRUE(rig::waitUntil([&] { return agent.requestJson(settle("", 150, 3000))["ok"].boolean(); }));
    EXPECT_EQ(agent.request(settle("", 150, 800)), R"({"changed":false,"ok":true})");
    EXPECT_EQ(agent.request(settle(busyId, 150, 800)), R"({"error":"no window )" + busyId + R"(","ok":false})");
}

TEST(Settle, ADrawingDuringTheWaitIsReportedAndWaitedOut)
{
    rig::RigDisplay display;
    // Prints once, 400 ms after it starts, and then nothing.
    Terminal once(display, "once", "sleep 1.5; echo drawn; exec sleep 60");
    rig::Agent agent(display);
    const std::string id = windowId(agent, "once");
    ASSERT_TRUE(rig::waitUntil([&] { return agent.requestJson(settle(id, 300, 5000))["ok"].boolean(); }));
    // The terminal prints during this wait: it reports the change and still ends quiet.
    bool sawChange = false;
    for (int i = 0; i < 10 && !sawChange; ++i)
        sawChange = agent.requestJson(settle(id, 800, 3000))["changed"].boolean();
    EXPECT_TRUE(sawChange);
    EXPECT_EQ(agent.request(settle(id, 300, 3000)), R"({"changed":false,"ok":true})");
}

TEST(Settle, WithoutADisplayItSaysSo)
{
    rig::RigDisplay display({.windowManager = false});
    // A display number no server has: the agent finds nothing there, whatever other rigs do.
    rig::Agent agent(display, {}, {"env", "DISPLAY=:65000"});
    EXPECT_EQ(agent.request(R"({"op":"settle"})"), R"({"error":"no X display","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"settle","id":"123"})"), R"({"error":"no X display","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"clipboard"})"), R"({"error":"no X display","ok":false})");
    EXPECT_EQ(agent.request(R"({"op":"clipboard","text":"x"})"), R"({"error":"no X display","ok":false})");
}

}  // namespace
