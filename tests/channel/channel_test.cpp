// The agent binary driven through its pipes, with no display: framing, strictness, order, size.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

// Starts the agent as a child process on three pipes and compares what it writes with exact reply
// lines. runAgent feeds it the input while draining both outputs in one poll loop, then returns
// the texts and the raw wait status. lines splits the output so that a test can compare the whole
// list of replies, which checks their count and order at once. Each call of runAgent starts a
// fresh process, so the tests share nothing but the constant replies.
extern char** environ;

namespace {

struct AgentRun {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs the agent without a display, feeding it input and collecting all it writes.
AgentRun runAgent(const std::string& input)
{
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // File actions run in the order they were added, so the closing follows the dup2 calls. A copy
    // of in[1] left in the child would keep its stdin from ever reaching end of input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    // envp points into the strings of env, so env must not change from here until the spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(DESKHAND_BINARY), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, DESKHAND_BINARY, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends still open here, out[0] and err[0] would not report end of file when
    // the agent exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    AgentRun run;
    size_t written = 0;
    if (input.empty()) close(in[1]);
    bool inputOpen = !input.empty(), outOpen = true, errOpen = true;
    char buffer[1 << 16];
    while (outOpen || errOpen) {
        std::vector<pollfd> fds;
        if (inputOpen) fds.push_back({in[1], POLLOUT, 0});
        if (outOpen) fds.push_back({out[0], POLLIN, 0});
        if (errOpen) fds.push_back({err[0], POLLIN, 0});
        // The 20 seconds limit one silence, not the whole run, as each event starts the wait anew.
        // The kill lets waitpid below return.
        if (poll(fds.data(), fds.size(), 20000) <= 0) {
            ADD_FAILURE() << "agent did not answer in time";
            kill(pid, SIGKILL);
            break;
        }
        for (const auto& p : fds) {
            // End of file can show up as POLLHUP alone, which was not asked for, so any event
            // leads to the read.
            if (!p.revents) continue;
            if (p.fd == in[1]) {
                const ssize_t n = write(in[1], input.data() + written, std::min<size_t>(input.size() - written, 1 << 20));
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(in[1]);
                    inputOpen = false;
                }
            } else {
                const ssize_t n = read(p.fd, buffer, sizeof buffer);
                std::string& sink = p.fd == out[0] ? run.out : run.err;
                if (n > 0) {
                    sink.append(buffer, static_cast<size_t>(n));
                } else {
                    (p.fd == out[0] ? outOpen : errOpen) = false;
                    close(p.fd);
                }
            }
        }
    }
    if (inputOpen) close(in[1]);
    waitpid(pid, &run.status, 0);
    return run;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

const std::string permissions = R"({"accessibility":false,"screen":false,"ok":true})";
const std::string badRequest = R"({"error":"bad request","ok":false})";
const std::string unknownOp = R"({"error":"unknown op","ok":false})";

void expectCleanExit(const AgentRun& run)
{
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace

TEST(Channel, EmptyInputWritesNothingAndExitsCleanly)
{
    const AgentRun run = runAgent("");
    EXPECT_EQ(run.out, "");
    expectCleanExit(run);
}

TEST(Channel, FramesLinesAndAnswersEachInOrder)
{
    const AgentRun run = runAgent(
        "{\"op\":\"permissions\"}\r\n"       // CRLF
        "\n"                                 // empty line
        "   \n"                              // blanks
        "[]\n5\ntrue\nnull\n\"permissions\"\n"
        "{}{}\n"
        "{}\n"
        "{\"op\":\"permissions\",\"x\":\"\xff\xfe\"}\n"  // ill-formed UTF-8 inside a string
        "{\"op\":\"permissions\"}\xff\n"                // and outside one
        "{\"op\":\"permissions\"}");                      // no final line feed
    // The empty line, the blanks, the five values that are not objects and the doubled {}{} make
    // eight bad requests. A lone {} parses and fails only for want of an op.
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{permissions, badRequest, badRequest, badRequest, badRequest,
                                                          badRequest, badRequest, badRequest, badRequest, unknownOp,
                                                          permissions, badRequest, permissions}));
    // lines() gives the same result with or without a final line feed, so the last reply's
    // terminator is checked here.
    EXPECT_EQ(run.out.back(), '\n');
    expectCleanExit(run);
}

TEST(Channel, TenLinesWrittenAtOnceGetTenRepliesInOrder)
{
    std::string input;
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        input += i % 2 ? "{\"op\":\"permissions\"}\n" : "{\"op\":\"nope\"}\n";
        expected.push_back(i % 2 ? permissions : unknownOp);
    }
    const AgentRun run = runAgent(input);
    EXPECT_EQ(lines(run.out), expected);
    expectCleanExit(run);
}

TEST(Channel, ServesAFortyMegabyteLineAndDeepNesting)
{
    const std::string big = "{\"op\":\"permissions\",\"pad\":\"" + std::string(40 << 20, 'x') + "\"}\n";
    // An object without an op would get "unknown op", as {} does, so the expected bad request
    // means that the 200000 levels of nesting are refused. The 5001-digit number and 1e999999 in
    // the next line must not spoil an otherwise good request.
    const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}\n";
    const std::string huge = "{\"op\":\"permissions\",\"n\":1" + std::string(5000, '0') + ",\"e\":1e999999}\n";
    const AgentRun run = runAgent(big + deep + huge + "{\"op\":\"permissions\"}\n");
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{permissions, badRequest, permissions, permissions}));
    expectCleanExit(run);
}
