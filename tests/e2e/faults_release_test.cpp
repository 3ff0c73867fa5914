// A controller that goes away while keys or buttons are held: the agent lets go of every one of
// them before it exits, whether its input ended or it was told to stop, so nothing stays down in
// the server.
#include "faults_support.h"
#include "input_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The number of the system call a process is blocked in, -1 when it runs or cannot be read.
long blockedSyscall(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return file >> number ? number : -1;
}

char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(") ");
    return close == text.npos ? '?' : text[close + 2];
}

// The signals a thread blocks, from the "SigBlk" line of its status; 0 when it cannot be read.
unsigned long long blockedSignals(const std::filesystem::path& task)
{
    std::ifstream status(task / "status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

struct Ending {
    const char* name;
    int signal;          // 0: the input ends
    bool blockedWriting;  // the signal comes while a reply waits for a controller not reading
};

}  // namespace

TEST(FaultsRelease, EveryKeyAndButtonHeldIsReleasedWhenTheAgentEnds)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "held", .size = "1200x800"});
    probe.waitForEvent("focus_in");
    const std::string id = std::to_string(probe.window());
    const Ending endings[] = {
        {"end of input", 0, false}, {"SIGTERM", SIGTERM, false}, {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},  {"SIGTERM while writing", SIGTERM, true},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        rig::AgentExit exit;
        {
            rig::Agent agent(display);
            ASSERT_EQ(agent.request(R"({"op":"cursorTo","x":0.5,"y":0.5,"id":")" + id + "\"}"), R"({"ok":true})");
            const size_t pressed = probe.mark();
            ASSERT_EQ(agent.request(R"({"op":"key","name":"shift","down":true})"), R"({"ok":true})");
            ASSERT_EQ(agent.request(R"({"op":"key","name":"ctrl","down":true})"), R"({"ok":true})");
            ASSERT_EQ(agent.request(R"({"op":"mouseButton","button":"left","down":true})"), R"({"ok":true})");
            // The press reached the window with both modifiers down.
            EXPECT_EQ(probe.waitForEvent("button_press", rig::milliseconds(5000), pressed)["state"].integer() & 0x5, 0x5);
            // Plain and media keys held too, and a second button.
            ASSERT_EQ(agent.request(R"({"op":"mouseButton","button":"right","down":true})"), R"({"ok":true})");
            for (const char* name : {"a", "enter", "volumeup", "f5"})
                ASSERT_EQ(agent.request(std::string(R"({"op":"key","down":true,"name":")") + name + "\"}"), R"({"ok":true})");
            const rig::Json during = input_e2e::heldInput(display);
            EXPECT_EQ(during["keys"].size(), 6u) << during.text();
            EXPECT_EQ(during["state"].integer(), 0x5 | 0x100 | 0x400) << during.text();
            if (ending.blockedWriting) {
                std::string burst;
                for (int i = 0; i < 8; ++i)
                    burst += R"({"op":"capture","quality":100,"maxWidth":1200,"id":")" + id + "\"}\n";
                agent.send(burst);
                ASSERT_TRUE(rig::waitUntil([&] { return blockedSyscall(agent.pid()) == 1; }, rig::milliseconds(30000)))
                    << "the agent never blocked writing a reply";
            }
            if (ending.signal) {
                kill(agent.pid(), ending.signal);
                ASSERT_TRUE(rig::waitUntil([&] { return processState(agent.pid()) == 'Z'; }, rig::milliseconds(10000)))
                    << "the agent did not exit on the signal";
            }
            exit = agent.finish();
        }
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.stderrText, "");
        // Nothing is down in the server: no key (so none repeats), no button, no modifier.
        const rig::Json left = input_e2e::heldInput(display);
        EXPECT_EQ(left["keys"].size(), 0u) << left.text();
        EXPECT_EQ(left["state"].integer(), 0) << left.text();

        // Another client's key arrives with no modifier and no button down.
        const size_t after = probe.mark();
        rig::tool(display, {"xdotool", "key", "--delay", "0", "a"});
        const rig::Json key = probe.waitFor(
            [](const rig::Json& event) { return event["event"].str() == "key_press" && event["keycode"].integer() == 38; },
            rig::milliseconds(5000), after);
        EXPECT_EQ(key["state"].integer(), 0) << key.text();
        EXPECT_EQ(key["text"].str(), "a");
    }
}

// A stop signal sent to the process must reach the main thread, which is blocked reading
// requests: every other thread of the agent (the worker of blocking calls included, which a
// capture uses) blocks the stop signals, so the system cannot hand one to a thread that would
// leave the main thread's read blocked.
TEST(FaultsRelease, OnlyTheMainThreadTakesStopSignals)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "signals", .size = "400x300"});
    probe.waitForEvent("focus_in");
    rig::Agent agent(display);
    const std::string reply =
        agent.request(R"({"op":"capture","maxWidth":100,"id":")" + std::to_string(probe.window()) + "\"}");
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
    const std::filesystem::path tasks = "/proc/" + std::to_string(agent.pid()) + "/task";
    const unsigned long long stops = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    int others = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        const bool main = task.path().filename() == std::to_string(agent.pid());
        SCOPED_TRACE(task.path().string());
        EXPECT_EQ(blockedSignals(task.path()) & stops, main ? 0 : stops);
        others += main ? 0 : 1;
    }
    EXPECT_GE(others, 1) << "no thread besides the main one: nothing was checked";
    kill(agent.pid(), SIGTERM);
    ASSERT_TRUE(rig::waitUntil([&] { return processState(agent.pid()) == 'Z'; }, rig::milliseconds(10000)))
        << "the agent did not exit on the signal";
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
}

namespace {

// The agent's children: its watcher, which lets go of what the agent held should it be killed.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; file >> child;) children.push_back(child);
    return children;
}

bool gone(pid_t pid)
{
    return !std::filesystem::exists("/proc/" + std::to_string(pid)) || processState(pid) == 'Z';
}

// The keycodes the agent lists as its spare keys on the root window.
std::vector<int> spareKeycodes(const rig::RigDisplay& display)
{
    const std::string out = rig::tool(display, {"xprop", "-root", "_DESKHAND_SPARE_KEYCODES"});
    std::vector<int> codes;
    const auto equals = out.find('=');
    if (equals == std::string::npos) return codes;
    std::istringstream list(out.substr(equals + 1));
    // An agent lists only the keycodes that hold its bindings: none at all between text requests.
    for (std::string item; std::getline(list, item, ',');)
        if (item.find_first_of("0123456789") != std::string::npos) codes.push_back(std::stoi(item));
    return codes;
}

// What the keymap binds to a keycode, as `xmodmap -pke` writes it after the "=".
std::string binding(const std::string& keymap, int keycode)
{
    std::istringstream lines(keymap);
    const std::string start = "keycode " + std::string(keycode < 10 ? "  " : keycode < 100 ? " " : "") + std::to_string(keycode) + " =";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return line.substr(start.size());
    return "(no line)";
}

}  // namespace

// SIGKILL gives the agent no chance to let go: its watcher does, releasing every key and button
// and clearing the spare keys' bindings, so that the next agent types as asked.
TEST(FaultsRelease, AKilledAgentsKeysButtonsAndBindingsAreLetGoOf)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "killed", .size = "1200x800"});
    probe.waitForEvent("focus_in");
    const std::string id = std::to_string(probe.window());
    std::vector<int> spares;
    pid_t watcher = -1;
    {
        rig::Agent agent(display);
        ASSERT_EQ(agent.request(R"({"op":"cursorTo","x":0.5,"y":0.5,"id":")" + id + "\"}"), R"({"ok":true})");
        const std::vector<pid_t> children = childrenOf(agent.pid());
        ASSERT_EQ(children.size(), 1u) << "the agent has one watcher";
        watcher = children.front();
        // Characters the layout lacks, typed through spare keys.
        ASSERT_EQ(agent.request(R"({"op":"text","text":"\u00dcn\u00efc\u00f8d\u00e9\u2122"})"), R"({"ok":true})");
        for (const char* name : {"ctrl", "a", "shift", "meta", "volumeup", "capslock"})
            ASSERT_EQ(agent.request(std::string(R"({"op":"key","down":true,"name":")") + name + "\"}"), R"({"ok":true})");
        for (const char* button : {"left", "right"})
            ASSERT_EQ(agent.request(std::string(R"({"op":"mouseButton","down":true,"button":")") + button + "\"}"), R"({"ok":true})");
        const rig::Json during = input_e2e::heldInput(display);
        EXPECT_EQ(during["keys"].size(), 6u) << during.text();
        EXPECT_EQ(during["state"].integer() & (0x100 | 0x400), 0x100 | 0x400) << during.text();
        spares = spareKeycodes(display);
        kill(agent.pid(), SIGKILL);
        EXPECT_EQ(agent.finish().status, -SIGKILL);
    }
    // The watcher acts once the agent's end of its pipe closes, then ends.
    EXPECT_TRUE(rig::waitUntil([&] { return gone(watcher); }, rig::milliseconds(10000))) << "the watcher stayed";
    const rig::Json left = input_e2e::heldInput(display);
    EXPECT_EQ(left["keys"].size(), 0u) << left.text();
    EXPECT_EQ(left["state"].integer(), 0) << left.text();
    const std::string keymap = rig::tool(display, {"xmodmap", "-pke"});
    for (const char* keysym : {"Udiaeresis", "idiaeresis", "oslash", "eacute", "U2122", "trademark"})
        EXPECT_EQ(keymap.find(keysym), std::string::npos) << keysym << " is still bound";
    for (int keycode : spares) EXPECT_EQ(binding(keymap, keycode), "") << "keycode " << keycode;

    // The next agent's text arrives as typed: nothing held turns it into capitals or shortcuts.
    rig::Agent next(display);
    const size_t from = probe.mark();
    ASSERT_EQ(next.request(R"({"op":"text","text":"hello"})"), R"({"ok":true})");
    EXPECT_EQ(input_e2e::waitForText(probe, from, 5), "hello");
    EXPECT_EQ(next.finish().status, 0);
}

// A clean end takes the watcher with it; keys and buttons an earlier agent left down on the XTEST
// devices (here xdotool's, which posts there too) are let go of by the next agent as it starts.
TEST(FaultsRelease, TheWatcherEndsWithTheAgentAndAStartingAgentLetsGoOfLeftovers)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "leftovers", .size = "600x400"});
    probe.waitForEvent("focus_in");
    rig::tool(display, {"xdotool", "keydown", "shift", "keydown", "b", "mousedown", "1"});
    const rig::Json before = input_e2e::heldInput(display);
    ASSERT_EQ(before["keys"].size(), 2u) << before.text();
    rig::Agent agent(display);
    ASSERT_NE(agent.request(R"({"op":"permissions"})").find(R"("ok":true)"), std::string::npos);
    const std::vector<pid_t> children = childrenOf(agent.pid());
    ASSERT_EQ(children.size(), 1u);
    const rig::Json after = input_e2e::heldInput(display);
    EXPECT_EQ(after["keys"].size(), 0u) << after.text();
    EXPECT_EQ(after["state"].integer(), 0) << after.text();
    EXPECT_EQ(agent.finish().status, 0);
    EXPECT_TRUE(gone(children.front())) << "the watcher outlived the agent";

    // Without an X server the watcher of a killed agent ends all the same.
    rig::Agent last(display);
    ASSERT_EQ(last.request(R"({"op":"key","name":"shift","down":true})"), R"({"ok":true})");
    const std::vector<pid_t> lastChildren = childrenOf(last.pid());
    ASSERT_EQ(lastChildren.size(), 1u);
    display.killServer();
    kill(last.pid(), SIGKILL);
    last.finish();
    EXPECT_TRUE(rig::waitUntil([&] { return gone(lastChildren.front()); }, rig::milliseconds(10000)));
}
