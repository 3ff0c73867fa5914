// What the agent does to the system around it, watched through its system calls during a
// session that uses every operation: it runs no program (the one process it starts is a copy of
// itself, its watcher, which ends with it), listens on no socket, connects only to the X server,
// opens files only to read them, creates, renames and removes nothing, takes a path as it is
// given, and typed text travels nowhere but from its input into key events.
#include "faults_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

struct Call {
    std::string name;
    std::string line;
};

// The system calls of every thread of the traced agent, one strace file per thread.
std::vector<Call> tracedCalls(const std::string& dir)
{
    std::vector<Call> calls;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("trace.", 0) != 0) continue;
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);) {
            const auto paren = line.find('(');
            if (line.empty() || line[0] == '+' || line[0] == '-' || paren == std::string::npos) continue;
            calls.push_back({line.substr(0, paren), line});
        }
    }
    return calls;
}

}  // namespace

TEST(FaultsSecurity, TheAgentRunsNothingListensNowhereWritesNoFileAndKeepsTypedTextToTheEvents)
{
    rig::RigDisplay display;
    rig::Probe probe(display, {.title = "traced", .size = "200x120"});
    const std::string traceDir = display.dir() + "/trace";
    std::filesystem::create_directory(traceDir);
    const std::string traced =
        "execve,execveat,fork,vfork,clone,clone3,socket,connect,bind,listen,accept,accept4,open,openat,creat,"
        "rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,link,linkat,symlink,symlinkat,truncate,newfstatat,"
        "statx,read,write,writev,pwrite64,pwritev,pwritev2,send,sendto,sendmsg";
    {
        // The leak checker cannot run under a tracer; the traced agent does without it.
        rig::Agent agent(display, {"ASAN_OPTIONS=detect_leaks=0"},
                         {"strace", "-ff", "-s", "65536", "-o", traceDir + "/trace", "-e", "trace=" + traced});
        const std::string id = std::to_string(probe.window());
        const std::vector<std::string> session = {
            R"({"op":"permissions","prompt":true})",
            R"({"op":"windows"})",
            R"({"op":"capture","maxWidth":100,"id":")" + id + "\"}",
            R"({"op":"windowIcon","size":16,"id":")" + id + "\"}",
            R"({"op":"fileIcon","size":16,"path":"/"})",
            R"({"op":"fileIcon","size":16,"path":"/etc/hostname"})",
            R"({"op":"activate","id":")" + id + "\"}",
            R"({"op":"fit","aspect":1.5,"id":")" + id + "\"}",
            R"({"op":"restore","id":")" + id + "\"}",
            R"({"op":"cursorTo","x":0.5,"y":0.5,"id":")" + id + "\"}",
            R"({"op":"mouseMove","dx":3,"dy":4})",
            R"({"op":"mouseButton","button":"left","down":true})",
            R"({"op":"mouseButton","button":"left"})",
            R"({"op":"wheel","v":-120})",
            R"({"op":"key","name":"shift","down":true})",
            R"({"op":"key","name":"shift"})",
            R"({"op":"text","text":"Zq7secret-\u00e9\u20ac"})",
        };
        for (const std::string& request : session) {
            const rig::Json reply = agent.requestJson(request, rig::milliseconds(30000));
            EXPECT_TRUE(reply["ok"].boolean()) << request << " got " << reply.text();
        }
        // Paths are taken as they are: no home, variable or pattern is expanded.
        for (const char* path : {"~", "~/", "$HOME", "${HOME}", "/tm*", "/tm?"}) {
            EXPECT_EQ(agent.request(std::string(R"({"op":"fileIcon","path":")") + path + "\"}"), R"({"ok":false})") << path;
        }
        const rig::AgentExit exit = agent.finish(rig::milliseconds(30000));
        EXPECT_EQ(exit.status, 0);
    }

    const std::vector<Call> calls = tracedCalls(traceDir);
    ASSERT_FALSE(calls.empty());
    const std::string displayNumber = display.display().substr(1);
    const std::regex xSocket("sun_path=@?\"/tmp/\\.X11-unix/X" + displayNumber + "\"");
    int programs = 0, processes = 0;
    bool sawLiteralTilde = false, sawTextRead = false;
    for (const Call& call : calls) {
        const std::string& line = call.line;
        if (call.name == "execve" || call.name == "execveat") {
            ++programs;
        } else if (call.name == "fork" || call.name == "vfork") {
            ADD_FAILURE() << "a new process: " << line;
        } else if (call.name == "clone" || call.name == "clone3") {
            if (line.find("CLONE_THREAD") == std::string::npos) ++processes;
        } else if (call.name == "socket") {
            EXPECT_EQ(line.rfind("socket(AF_UNIX, SOCK_STREAM", 0), 0u) << line;
        } else if (call.name == "connect") {
            EXPECT_TRUE(std::regex_search(line, xSocket)) << "a connection elsewhere than the X server: " << line;
        } else if (call.name == "bind" || call.name == "listen" || call.name.rfind("accept", 0) == 0) {
            ADD_FAILURE() << "a listening socket: " << line;
        } else if (call.name == "open" || call.name == "openat") {
            for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND"}) {
                EXPECT_EQ(line.find(flag), std::string::npos) << "a file opened to write: " << line;
            }
        } else if (call.name == "creat" || call.name.rfind("rename", 0) == 0 || call.name.rfind("unlink", 0) == 0 ||
                   call.name.rfind("mkdir", 0) == 0 || call.name.rfind("link", 0) == 0 ||
                   call.name.rfind("symlink", 0) == 0 || call.name == "truncate") {
            ADD_FAILURE() << "a change to the file system: " << line;
        }
        if ((call.name == "newfstatat" || call.name == "statx") && line.find("\"~\"") != std::string::npos)
            sawLiteralTilde = true;
        // The typed text is read from the input once, and goes out only as key events: it is
        // written to no file, socket, property or selection.
        if (line.find("Zq7secret") != std::string::npos) {
            sawTextRead = true;
            EXPECT_EQ(line.rfind("read(0, ", 0), 0u) << "typed text went elsewhere: " << line.substr(0, 300);
        }
    }
    EXPECT_EQ(programs, 1) << "the agent itself, and no program after it";
    EXPECT_EQ(processes, 1) << "one copy of the agent, its watcher, and no other process";
    EXPECT_TRUE(sawLiteralTilde) << "the path \"~\" was looked up as it is";
    EXPECT_TRUE(sawTextRead) << "the trace shows the text request read from the input";
}
