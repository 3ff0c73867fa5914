// The controller misbehaving on the pipes: closing them early, writing a byte at a time, and
// bursts large enough to show any memory a request leaves behind.
#include "faults_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

const std::string bothGranted = R"({"accessibility":true,"screen":true,"ok":true})";
const std::string badRequest = R"({"error":"bad request","ok":false})";
const std::string unknownOp = R"({"error":"unknown op","ok":false})";
const std::string failed = R"({"ok":false})";

// Requests whose replies do not depend on the desktop, with those replies: valid, invalid and
// malformed lines mixed.
const std::vector<std::pair<std::string, std::string>> mixed = {
    {R"({"op":"permissions"})", bothGranted},
    {"", badRequest},
    {R"({"op":"windows"})", R"({"windows":[],"ok":true})"},
    {"[]", badRequest},
    {"{}", unknownOp},
    {R"({"op":"capture","id":"1"})", failed},
    {R"({"op":"Windows"})", unknownOp},
    {"{\"op\":\"fit\",\"id\":\"\xff\xfe\"}", failed},
    {R"({"op":"windowIcon","id":7})", failed},
    {"{\"op\":\"permissions\"}\r", bothGranted},
    {R"({"op":"activate","id":"99999999999999999999"})", failed},
    {"{\"op\":", badRequest},
    {R"({"op":"fileIcon","path":"/nonexistent/deskhand"})", failed},
    {R"({"op":"restore","id":"2"})", failed},
    {R"({"op":"permissions","prompt":"true"} {})", badRequest},
    {"\xc3\x28\x80", badRequest},
    {R"({"a":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],"op":7})", unknownOp},
    {R"({"op":"key","name":"nokey","down":true})", failed},
    {R"({"op":"mouseMove","dx":1,"dy":-1})", R"({"ok":true})"},
    {R"({"op":"key","name":"shift","down":true})", R"({"ok":true})"},
    {R"({"op":"key","name":"shift"})", R"({"ok":true})"},
    {R"({"op":"text","text":""})", R"({"ok":true})"},
};

// The state letter of a process ('Z' once it has exited and awaits its parent), '?' when gone.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(") ");
    return close == text.npos ? '?' : text[close + 2];
}

// Sends the lines on a thread of their own and reads the replies meanwhile, checking each
// against the expected one and calling `at` after every reply with the count so far.
void exchange(rig::Agent& agent, const std::vector<size_t>& lines, const std::function<void(size_t)>& at)
{
    std::string burst;
    for (size_t line : lines) burst += mixed[line].first + "\n";
    std::exception_ptr sendError;
    std::thread sender([&] {
        try {
            agent.send(burst, rig::milliseconds(600000));
        } catch (...) {
            sendError = std::current_exception();
        }
    });
    size_t wrong = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string reply;
        try {
            reply = agent.readLine(rig::milliseconds(30000));
        } catch (...) {
            sender.join();
            throw;
        }
        if (reply != mixed[lines[i]].second && ++wrong <= 5)
            ADD_FAILURE() << "request " << i << " " << mixed[lines[i]].first << " got " << reply;
        at(i + 1);
    }
    sender.join();
    if (sendError) std::rethrow_exception(sendError);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

TEST(FaultsChannel, ControllerClosingBothPipesWhileIdleEndsTheAgentWithStatusZero)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted);
    agent.closeOutput();
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

// A controller that stops reading while replies are owed: the agent's next write fails and it
// ends at once with status 0, though its input is still open.
TEST(FaultsChannel, ControllerClosingItsEndOfTheOutputWithRepliesOwedEndsTheAgent)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "large", .size = "1600x900"});
    for (const bool midReply : {false, true}) {
        rig::Agent agent(display);
        EXPECT_EQ(agent.request(R"({"op":"permissions"})"), bothGranted);
        std::string burst;
        for (int i = 0; i < 200; ++i)
            burst += R"({"op":"capture","maxWidth":1600,"quality":100,"id":")" + std::to_string(probe.window()) + "\"}\n";
        agent.send(burst);
        // Each reply is larger than the pipe holds, so the agent is blocked in the middle of
        // writing one: the first, or the second after the first was taken.
        if (midReply) {
            EXPECT_NE(agent.readLine(rig::milliseconds(30000)).find(R"("ok":true)"), std::string::npos);
        }
        agent.closeOutput();
        ASSERT_TRUE(rig::waitUntil([&] { return processState(agent.pid()) == 'Z'; }, rig::milliseconds(10000)))
            << "the agent still runs (state " << processState(agent.pid()) << ")";
        const rig::AgentExit exit = agent.finish();
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.stderrText, "");
    }
}

TEST(FaultsChannel, RequestsWrittenOneByteAtATimeAreAnsweredInOrder)
{
    rig::RigDisplay display;
    rig::Agent agent(display);
    std::string bytes;
    for (const auto& [request, reply] : mixed) bytes += request + "\n";
    std::thread sender([&] {
        for (char byte : bytes) agent.send(std::string_view(&byte, 1));
    });
    std::vector<std::string> replies;
    for (size_t i = 0; i < mixed.size(); ++i) replies.push_back(agent.readLine(rig::milliseconds(30000)));
    sender.join();
    for (size_t i = 0; i < mixed.size(); ++i) EXPECT_EQ(replies[i], mixed[i].second) << mixed[i].first;
    // A last request without its line feed is answered when the input ends.
    agent.send(R"({"op":"permissions"})");
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

TEST(FaultsChannel, HundredThousandMixedRequestsInOneBurstKeepMemoryFlat)
{
    rig::RigDisplay display;
    rig::Agent agent(display, faults::measuredEnvironment());
    std::vector<size_t> lines;
    // A fixed pseudo-random mix, the same in every run.
    uint64_t state = 0x9e3779b97f4a7c15;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        lines.push_back(size_t(state >> 33) % mixed.size());
    }
    faults::Memory warm, end;
    exchange(agent, lines, [&](size_t replies) {
        if (replies == 10000) warm = faults::memoryOf(agent.pid());
        if (replies == lines.size()) end = faults::memoryOf(agent.pid());
    });
    std::printf("memory over 100000 mixed requests: VmRSS %lld kB after 10000, %lld kB after 100000; VmHWM %lld -> %lld kB\n",
                (long long)warm.rss, (long long)end.rss, (long long)warm.hwm, (long long)end.hwm);
    ASSERT_GT(warm.rss, 0);
    EXPECT_LE(end.rss - warm.rss, 1024);
    EXPECT_LE(end.hwm - warm.hwm, 1024);
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}

TEST(FaultsChannel, TenThousandCapturesKeepMemoryFlat)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "small", .size = "100x64"});
    rig::Agent agent(display, faults::measuredEnvironment());
    const std::string request = R"({"op":"capture","id":")" + std::to_string(probe.window()) + "\"}\n";
    faults::Memory atThousand, atEnd;
    size_t done = 0;
    while (done < 10000) {
        // Batches keep both pipes busy without either side waiting on a full one.
        std::string batch;
        for (int i = 0; i < 50; ++i) batch += request;
        agent.send(batch);
        for (int i = 0; i < 50; ++i) {
            const std::string reply = agent.readLine(rig::milliseconds(30000));
            if (reply.rfind(R"({"jpg":")", 0) != 0 && reply.find(R"("ok":true)") == std::string::npos)
                FAIL() << "capture " << done << " got " << reply.substr(0, 200);
            ++done;
        }
        if (done == 1000) atThousand = faults::memoryOf(agent.pid());
    }
    atEnd = faults::memoryOf(agent.pid());
    std::printf("memory over 10000 captures: VmRSS %lld kB after 1000, %lld kB after 10000; VmHWM %lld -> %lld kB\n",
                (long long)atThousand.rss, (long long)atEnd.rss, (long long)atThousand.hwm, (long long)atEnd.hwm);
    ASSERT_GT(atThousand.rss, 0);
    EXPECT_LE(atEnd.rss - atThousand.rss, 1024);
    EXPECT_LE(atEnd.hwm - atThousand.hwm, 1024);
    const rig::AgentExit exit = agent.finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.stderrText, "");
}
