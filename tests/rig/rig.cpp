/*
 * Starts a private test display through the `scripts/rig` shell script and runs programs against
 * it, with bounds on how long each wait may last. A RigDisplay comes first: tools, programs,
 * agents and probes take their DISPLAY from it and put their logs in its directory, so it must
 * outlive them. An Agent is driven by lines over pipes, while a Probe is observed through a log
 * file of JSON lines; both hand back Json values. Child processes start through one spawn helper
 * and are reaped through waitpid, and failures surface as std::runtime_error carrying whatever
 * output helps explain them.
 */
#include "rig.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace rig {

// A simdjson element only points into memory owned by the parser that produced it, so the parser
// has to live as long as any value taken from the document. The text is kept as well, to be quoted
// when an access fails.
struct Json::Document {
    simdjson::dom::parser parser;
    std::string text;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* agentBinary = DESKHAND_BINARY;
constexpr const char* probeBinary = DESKHAND_PROBE_BINARY;
constexpr const char* sourceDir = DESKHAND_SOURCE_DIR;

// An exception rather than an exit, so that destructors on the way to the catching caller still
// end the children and the display they own.
[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

// Call this straight after the failed call: errno may be changed by any library call made in
// between.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Clamped at 0 because poll takes a negative timeout as "wait for ever"; a deadline that has
// passed must mean "look once and return".
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// The test's environment with the settings ("NAME=value") added or replacing what was there; of
// settings with the same name the last one holds.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings)
{
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    // Tells whether a setting at index `after` or later has this name. Inherited entries ask from
    // 0, so any setting displaces them; setting i asks from i + 1, so only a later one does. With
    // A=0 inherited and the settings A=1 and A=2, just A=2 remains.
    const auto setLater = [&](std::string_view name, size_t after) {
        for (size_t i = after; i < settings.size(); ++i)
            if (nameOf(settings[i]) == name) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (!setLater(nameOf(*entry), 0)) env.emplace_back(*entry);
    for (size_t i = 0; i < settings.size(); ++i)
        if (!setLater(nameOf(settings[i]), i + 1)) env.push_back(settings[i]);
    return env;
}

// Starts a program with the given descriptors as its standard input, output and error
// (-1: /dev/null), in a process group of its own when asked. PATH is searched for a name without
// a slash.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out, int err,
            bool ownGroup = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The index in this array is the descriptor number in the child: 0 input, 1 output, 2 error.
    // The dup2 copies lose the close-on-exec flag, so they survive into the program while the
    // close-on-exec originals do not. The same descriptor may be given for both output and error.
    const int fds[] = {in, out, err};
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // These arrays borrow the strings' own storage, so argv and env must stay unchanged until
    // posix_spawnp returns. Both need a closing null pointer.
    std::vector<char*> args, envp;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered like the child's own pid, which is what lets endChild
        // signal the whole group as -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, which is why the message
    // below is built from `error` and not by errnoText.
    const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) fail("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

// Folds both ways of ending into one number: exit code 3 gives 3, death by SIGKILL (signal 9)
// gives -9. A caller that tests for non-zero therefore catches crashes too.
int decodeStatus(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

// Waits for a child to exit within the bound; nothing when it still runs.
std::optional<int> waitExit(pid_t pid, milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    for (;;) {
        int status = 0;
        // WNOHANG makes this return 0 while the child runs. The look comes before the deadline
        // test, so even a bound of 0 notices a child that has already exited. Success reaps the
        // child, after which its pid must not be waited for or signalled again.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return decodeStatus(status);
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

// Ends a child (with its process group when it leads one): SIGTERM, then SIGKILL when it has not
// exited within the bound.
void endChild(pid_t pid, milliseconds bound, bool group = false)
{
    // Pids of 0 and below have special meanings to kill: 0 is the caller's own group and -1 is
    // every process it may signal. The callers' "no child" value of -1 must stop here.
    if (pid <= 0) return;
    const pid_t target = group ? -pid : pid;
    kill(target, SIGTERM);
    // Only the child itself is waited for, also when the signal went to its whole group.
    if (waitExit(pid, bound)) return;
    kill(target, SIGKILL);
    waitExit(pid, milliseconds(5000));
}

// Close-on-exec is set as the pipe is made, so no child started later inherits an end. A stray
// copy of a write end would keep the reader from ever seeing end of file.
void makePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0) fail(errnoText("pipe"));
}

// A file that cannot be opened reads as an empty string, so this can be used while composing an
// error message without raising another one.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A new empty file in the directory, named prefix + six random characters + suffix.
std::string makeFile(const std::string& dir, const std::string& prefix, const std::string& suffix)
{
    std::string path = dir + "/" + prefix + "XXXXXX" + suffix;
    // The X's are overwritten in place, so `path` holds the real name afterwards. The suffix
    // length tells the call where they end: 4 for ".log". The file is left for the caller to
    // remove.
    const int fd = mkostemps(path.data(), int(suffix.size()), O_CLOEXEC);
    if (fd < 0) fail(errnoText("cannot create " + path));
    close(fd);
    return path;
}

// Runs a program to its end, collecting both its outputs; kills it and throws past the bound.
ToolResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& settings, milliseconds bound)
{
    int out[2], err[2];
    makePipe(out);
    makePipe(err);
    pid_t pid = -1;
    try {
        pid = spawn(argv, environmentWith(settings), -1, out[1], err[1]);
    } catch (...) {
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        throw;
    }
    // The parent has to drop its write ends, or the reads below would never report end of file.
    close(out[1]);
    close(err[1]);

    ToolResult result;
    const auto deadline = Clock::now() + bound;
    // Both pipes are watched at once: reading one to its end first could leave the child stuck on
    // a full buffer in the other, and neither side would move.
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[] = {&result.out, &result.err};
    int open = 2;
    bool timedOut = false;
    // Runs until both pipes reach end of file, which takes every holder of a write end, including
    // descendants that inherited one. A background process that keeps an output open holds this up
    // until the bound.
    while (open > 0) {
        const int ready = poll(fds, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // 0 means the deadline has come; a poll error other than an interruption is handled the
        // same way.
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the
            // read that follows turns it into end of file.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe can keep its slot and the
                // other one its index into `sinks`.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    if (timedOut) {
        kill(pid, SIGKILL);
        waitExit(pid, milliseconds(5000));
        fail(argv[0] + " did not finish within " + std::to_string(bound.count()) + " ms; it wrote: " + result.out +
             result.err);
    }
    // Closing the outputs comes slightly before exiting, so the child gets 100 ms on top of what
    // is left of the bound.
    const auto status = waitExit(pid, milliseconds(remainingMs(deadline)) + milliseconds(100));
    if (!status) {
        kill(pid, SIGKILL);
        waitExit(pid, milliseconds(5000));
        fail(argv[0] + " closed its output but did not exit within " + std::to_string(bound.count()) + " ms");
    }
    result.status = *status;
    return result;
}

std::string lastLines(const std::string& text, size_t count)
{
    size_t start = text.size();
    for (size_t lines = 0; start > 0 && lines <= count;) {
        --start;
        if (text[start] == '\n' && start + 1 != text.size()) ++lines;
    }
    return text.substr(start);
}

}  // namespace

RigDisplay::RigDisplay(const DisplayOptions& options)
{
    // The script is told this process's pid. Each option is passed on only when it differs from
    // empty, zero or its default flag, leaving the remaining choices to the script.
    std::vector<std::string> argv = {"bash", std::string(sourceDir) + "/scripts/rig", "start", "--watch",
                                     std::to_string(getpid())};
    if (!options.size.empty()) argv.insert(argv.end(), {"--size", options.size});
    if (options.twoMonitors) argv.emplace_back("--two-monitors");
    if (!options.monitorsBefore.empty()) argv.insert(argv.end(), {"--monitors", options.monitorsBefore});
    if (options.dockTop > 0) argv.insert(argv.end(), {"--dock", "top:" + std::to_string(options.dockTop)});
    if (options.dockBottom > 0) argv.insert(argv.end(), {"--dock", "bottom:" + std::to_string(options.dockBottom)});
    if (!options.windowManager) argv.emplace_back("--no-wm");
    if (!options.wm.empty()) argv.insert(argv.end(), {"--wm", options.wm});
    if (options.accessibility) argv.emplace_back("--accessibility");
    accessibility_ = options.accessibility;

    const ToolResult started = runProcess(argv, {std::string("DESKHAND_PROBE=") + probeBinary}, milliseconds(60000));
    std::istringstream lines(started.out);
    for (std::string line; std::getline(lines, line);) {
        // Split at the first '=' only, so a value may contain more of them: RIG_DBUS=unix:path=/x
        // gives the value unix:path=/x. Lines without '=' and names not listed below are ignored.
        const auto equals = line.find('=');
        if (equals == line.npos) continue;
        const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "DISPLAY") display_ = value;
        if (name == "RIG_DIR") dir_ = value;
        if (name == "RIG_DBUS") bus_ = value;
        // Expects width x height: "1280x800" sets width_ to 1280 and height_ to 800.
        if (name == "RIG_SIZE") std::sscanf(value.c_str(), "%dx%d", &width_, &height_);
    }
    // A constructor that throws gets no destructor call, so a display that got as far as naming
    // its directory must be stopped here. The bus address is not required; clientEnvironment
    // leaves it out when empty.
    if (started.status != 0 || display_.empty() || dir_.empty()) {
        if (!dir_.empty()) runProcess({"bash", std::string(sourceDir) + "/scripts/rig", "stop", dir_}, {}, milliseconds(30000));
        fail("scripts/rig start failed (status " + std::to_string(started.status) + "): " + started.err);
    }
}

RigDisplay::~RigDisplay()
{
    // An exception leaving a destructor would terminate the test process, so a failed stop is only
    // reported on stderr.
    try {
        const ToolResult stopped =
            runProcess({"bash", std::string(sourceDir) + "/scripts/rig", "stop", dir_}, {}, milliseconds(30000));
        if (stopped.status != 0) std::fprintf(stderr, "scripts/rig stop %s: %s", dir_.c_str(), stopped.err.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scripts/rig stop %s: %s\n", dir_.c_str(), error.what());
    }
}

std::vector<std::string> RigDisplay::clientEnvironment() const
{
    // Home, configuration, cache, data and runtime directories all lie under the display's own
    // directory, and GSettings stays in memory, so programs neither read nor change the settings
    // of the user running the tests.
    std::vector<std::string> env = {"DISPLAY=" + display_,
                                    "HOME=" + dir_ + "/home",
                                    "XDG_CONFIG_HOME=" + dir_ + "/config",
                                    "XDG_CACHE_HOME=" + dir_ + "/cache",
                                    "XDG_DATA_HOME=" + dir_ + "/data",
                                    "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                                    "GSETTINGS_BACKEND=memory"};
    if (accessibility_) {
        // Qt and Firefox show their elements only when told an assistive client is there.
        env.insert(env.end(), {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY=1", "GNOME_ACCESSIBILITY=1"});
    } else {
        // Keeps GTK programs from connecting to the accessibility bus.
        env.push_back("NO_AT_BRIDGE=1");
    }
    if (!bus_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
    return env;
}

// Runs `scripts/rig` with the arguments; throws with its complaint when it fails.
static void rigCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"bash", std::string(sourceDir) + "/scripts/rig"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult result = runProcess(argv, {}, milliseconds(30000));
    // args.front() names the subcommand in the message, so the argument list must not be empty.
    if (result.status != 0) fail("scripts/rig " + args.front() + " failed: " + result.err);
}

void RigDisplay::killWindowManager()
{
    rigCommand({"kill", dir_, "wm"});
}

void RigDisplay::killServer()
{
    rigCommand({"kill", dir_, "xvfb"});
}

// The display name, size and bus address read at construction are kept; nothing the script prints
// here is parsed.
void RigDisplay::restartServer()
{
    rigCommand({"restart-server", dir_});
}

// Every value shares ownership of its document, so a Json may outlive the one it was taken from.
// The path records how it was reached, for error messages only: doc["a"][2]["b"] carries
// ".a[2].b".
Json::Json(std::shared_ptr<const Document> document, simdjson::dom::element value, std::string path)
    : document_(std::move(document)), value_(value), path_(std::move(path))
{
}

// The root has an empty path and is called "document". A Json without a document can also get
// here, hence the second fallback.
void Json::fail_(const std::string& problem) const
{
    fail("JSON " + (path_.empty() ? std::string("document") : path_) + ": " + problem + " in " +
         (document_ ? document_->text : std::string("(no document)")));
}

Json parseJson(std::string_view text)
{
    // A fresh parser for each text: parsing again with the same one would invalidate the elements
    // of the earlier document. The text is copied, so the caller's buffer need not outlive the
    // call.
    auto document = std::make_shared<Json::Document>();
    document->text = std::string(text);
    simdjson::dom::element root;
    if (document->parser.parse(document->text).get(root) != simdjson::SUCCESS) fail("not JSON: " + document->text);
    return Json(std::move(document), root, "");
}

// Answers false for a value that is not an object, where operator[] would throw. A key whose value
// is null counts as present.
bool Json::has(std::string_view key) const
{
    simdjson::dom::object object;
    simdjson::dom::element ignored;
    return document_ && value_.get_object().get(object) == simdjson::SUCCESS &&
           object.at_key(key).get(ignored) == simdjson::SUCCESS;
}

Json Json::operator[](std::string_view key) const
{
    simdjson::dom::object object;
    if (!document_ || value_.get_object().get(object) != simdjson::SUCCESS) fail_("not an object");
    simdjson::dom::element element;
    if (object.at_key(key).get(element) != simdjson::SUCCESS) fail_("no key \"" + std::string(key) + "\"");
    return Json(document_, element, path_ + "." + std::string(key));
}

Json Json::operator[](size_t index) const
{
    simdjson::dom::array array;
    if (!document_ || value_.get_array().get(array) != simdjson::SUCCESS) fail_("not an array");
    simdjson::dom::element element;
    if (array.at(index).get(element) != simdjson::SUCCESS) fail_("no element " + std::to_string(index));
    return Json(document_, element, path_ + "[" + std::to_string(index) + "]");
}

// Elements of an array or keys of an object; anything else, strings included, throws.
size_t Json::size() const
{
    simdjson::dom::array array;
    if (document_ && value_.get_array().get(array) == simdjson::SUCCESS) return array.size();
    simdjson::dom::object object;
    if (document_ && value_.get_object().get(object) == simdjson::SUCCESS) return object.size();
    fail_("neither an array nor an object");
}

std::vector<std::string> Json::keys() const
{
    simdjson::dom::object object;
    if (!document_ || value_.get_object().get(object) != simdjson::SUCCESS) fail_("not an object");
    std::vector<std::string> keys;
    for (const auto field : object) keys.emplace_back(field.key);
    return keys;
}

// The type tests never throw. A Json without a document is not null in this sense: it answers
// false here as well.
bool Json::isNull() const
{
    return document_ && value_.is_null();
}

bool Json::isString() const
{
    return document_ && value_.is_string();
}

std::string Json::str() const
{
    std::string_view text;
    if (!document_ || value_.get_string().get(text) != simdjson::SUCCESS) fail_("not a string");
    return std::string(text);
}

// Accepts only numbers written as integers that fit 64 signed bits: 3 passes, 3.0 throws.
int64_t Json::integer() const
{
    int64_t value = 0;
    if (!document_ || value_.get_int64().get(value) != simdjson::SUCCESS) fail_("not an integer");
    return value;
}

// Integers are converted, so both 3 and 3.5 are accepted.
double Json::number() const
{
    double value = 0;
    if (!document_ || value_.get_double().get(value) != simdjson::SUCCESS) fail_("not a number");
    return value;
}

bool Json::boolean() const
{
    bool value = false;
    if (!document_ || value_.get_bool().get(value) != simdjson::SUCCESS) fail_("not a boolean");
    return value;
}

// Serialised again without whitespace, so differently spaced but otherwise equal input gives the
// same string.
std::string Json::text() const
{
    if (!document_) fail_("empty");
    return simdjson::minify(value_);
}

// Leaves a non-zero status for the caller to judge; only a failed start or an overrun bound
// throws. The tool sees the test's own environment with DISPLAY replaced.
ToolResult runTool(const RigDisplay& display, const std::vector<std::string>& argv, milliseconds bound)
{
    return runProcess(argv, {"DISPLAY=" + display.display()}, bound);
}

// For tools that are expected to succeed: any status but 0 throws, and since death by a signal is
// negative, that is covered too.
std::string tool(const RigDisplay& display, const std::vector<std::string>& argv, milliseconds bound)
{
    const ToolResult result = runTool(display, argv, bound);
    if (result.status != 0) {
        std::string command;
        for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
        fail(command + " exited with status " + std::to_string(result.status) + ": " + result.err);
    }
    return result.out;
}

bool waitUntil(const std::function<bool()>& condition, milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    for (;;) {
        // Tested before the clock, so the condition is tried at least once even with a bound of 0,
        // and once more after the last sleep. Time spent inside the condition itself is not cut
        // short.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

Program::Program(const RigDisplay& display, const std::vector<std::string>& argv, const ProgramOptions& options)
    : ownGroup_(options.ownGroup)
{
    if (argv.empty()) fail("Program: no program named");
    std::vector<std::string> settings =
        options.desktopSession ? display.clientEnvironment() : std::vector<std::string>{"DISPLAY=" + display.display()};
    // The caller's settings go last because environmentWith lets the last one of a name win; they
    // can override even DISPLAY.
    settings.insert(settings.end(), options.env.begin(), options.env.end());
    int output = -1;
    if (options.log) {
        // Takes the part after the last slash: /usr/bin/xterm logs to xterm.log. Without a slash
        // rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name. Programs of the
        // same name on one display append to the same log.
        const std::string path = display.dir() + "/" + argv[0].substr(argv[0].rfind('/') + 1) + ".log";
        output = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (output < 0) fail(errnoText("cannot open " + path));
    }
    try {
        pid_ = spawn(argv, environmentWith(settings), -1, output, output, options.ownGroup);
    } catch (...) {
        if (output >= 0) close(output);
        throw;
    }
    // The child has its own copies by now. With logging off, output is still -1 and spawn has
    // given the child /dev/null.
    if (output >= 0) close(output);
}

Program::~Program()
{
    stop();
}

void Program::stop()
{
    endChild(pid_, milliseconds(5000), ownGroup_);
    // Forgetting the pid makes a second stop, such as the destructor's after an explicit one, do
    // nothing instead of signalling a pid that may since belong to another process.
    pid_ = -1;
}

Agent::Agent(const RigDisplay& display, const std::vector<std::string>& extraEnv, const std::vector<std::string>& wrapper)
{
    // A write to an agent that has exited must fail the test, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // A file and not a pipe, so the agent can write any amount of diagnostics without being
    // drained, and stderrText can read them at any moment, even after the agent has exited.
    stderrPath_ = makeFile(display.dir(), "agent-", ".stderr");
    const int err = open(stderrPath_.c_str(), O_WRONLY | O_CLOEXEC);
    if (err < 0) fail(errnoText("cannot open " + stderrPath_));
    int in[2], out[2];
    makePipe(in);
    makePipe(out);
    std::vector<std::string> settings = {"DISPLAY=" + display.display()};
    settings.insert(settings.end(), extraEnv.begin(), extraEnv.end());
    try {
        // The wrapper's words come first and the agent's path is their last argument; an empty
        // wrapper runs the agent directly. With a wrapper, pid_ is the process started from its
        // first word.
        std::vector<std::string> argv = wrapper;
        argv.emplace_back(agentBinary);
        pid_ = spawn(argv, environmentWith(settings), in[0], out[1], err);
    } catch (...) {
        for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
        throw;
    }
    // The child's ends must be closed here, or the agent's exit would show neither as end of file
    // on out_ nor as a broken pipe on in_.
    close(in[0]);
    close(out[1]);
    close(err);
    in_ = in[1];
    out_ = out[0];
    // Non-blocking mode lets send and readLine keep their bounds by waiting in poll. It affects
    // only the parent's ends: the two ends of a pipe have separate flags, so the agent still reads
    // and writes in blocking mode.
    fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
}

Agent::~Agent()
{
    // End of input is the signal to leave, so it comes before the wait; SIGKILL follows only if
    // that brings no exit within 3 seconds. After finish both in_ and pid_ are -1 and these steps
    // are skipped.
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && !waitExit(pid_, milliseconds(3000))) {
        kill(pid_, SIGKILL);
        waitExit(pid_, milliseconds(5000));
    }
    // Closed after the agent is gone, so that its last writes do not run into a broken pipe.
    if (out_ >= 0) close(out_);
    if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
}

std::string Agent::stderrText() const
{
    return readFile(stderrPath_);
}

void Agent::send(std::string_view bytes, milliseconds bound)
{
    if (in_ < 0) fail("the agent's input is closed");
    const auto deadline = Clock::now() + bound;
    while (!bytes.empty()) {
        const ssize_t n = write(in_, bytes.data(), bytes.size());
        if (n > 0) {
            // A pipe may take only part of the bytes; the rest is offered on the next turn.
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) fail(errnoText("writing to the agent") + "; its stderr: " + stderrText());
        // The pipe is full: wait until the agent has read some. If it exits instead, poll returns
        // as well, and the next write fails with the broken pipe error reported above.
        pollfd fd = {in_, POLLOUT, 0};
        if (poll(&fd, 1, remainingMs(deadline)) == 0)
            fail("the agent did not read its input within " + std::to_string(bound.count()) + " ms");
    }
}

std::string Agent::readLine(milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    for (;;) {
        // Buffered bytes are searched before anything is read, so lines that came along with an
        // earlier one are returned without waiting, and still after the agent has closed its
        // output. With "a\nb" pending, this returns "a" and leaves "b" for the next call.
        const auto newline = pending_.find('\n');
        if (newline != pending_.npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        char buffer[65536];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) fail("the agent closed its output" + (pending_.empty() ? "" : " after \"" + pending_ + "\"") +
                         "; its stderr: " + stderrText());
        if (errno == EINTR) continue;
        if (errno != EAGAIN) fail(errnoText("reading from the agent"));
        pollfd fd = {out_, POLLIN, 0};
        // The clock is tested as well as poll's result, so interrupted polls cannot stretch the
        // wait past the bound.
        if (Clock::now() >= deadline || poll(&fd, 1, remainingMs(deadline)) == 0)
            fail("the agent gave no whole reply line within " + std::to_string(bound.count()) + " ms" +
                 (pending_.empty() ? "" : " (so far: \"" + pending_.substr(0, 200) + "\")") +
                 "; its stderr: " + stderrText());
    }
}

std::string Agent::request(const std::string& line, milliseconds bound)
{
    // One deadline covers both halves: with a bound of 1000 ms, a send that took 300 leaves 700
    // for the reply. The reply is simply the next unread line, so earlier replies must have been
    // read first.
    const auto deadline = Clock::now() + bound;
    send(line + "\n", bound);
    return readLine(milliseconds(remainingMs(deadline)));
}

Json Agent::requestJson(const std::string& line, milliseconds bound)
{
    return parseJson(request(line, bound));
}

AgentExit Agent::finish(milliseconds bound)
{
    if (in_ >= 0) {
        // Closing the input tells the agent that no more requests will come. From here on send
        // throws.
        close(in_);
        in_ = -1;
    }
    if (pid_ <= 0) fail("the agent has already finished");
    const auto deadline = Clock::now() + bound;
    std::optional<int> status;
    // Output is drained meanwhile, so an agent with more to say is not held up writing it.
    while (!(status = waitExit(pid_, milliseconds(5)))) {
        char buffer[65536];
        // Stops at -1 when the pipe is empty for now, or at 0 once it is closed. What was read
        // joins pending_, so readLine can still return it after finish.
        ssize_t n;
        while ((n = read(out_, buffer, sizeof buffer)) > 0) pending_.append(buffer, size_t(n));
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitExit(pid_, milliseconds(5000));
            // Reset before throwing, so the destructor does not wait for or kill a pid that has
            // already been dealt with.
            pid_ = -1;
            fail("the agent did not exit within " + std::to_string(bound.count()) +
                 " ms of its input closing; its stderr: " + stderrText());
        }
    }
    pid_ = -1;
    // The status follows decodeStatus, so a negative one is the signal that ended the agent.
    return AgentExit{*status, stderrText()};
}

// Leaves the agent writing to a pipe nobody reads. Setting -1 makes repeated calls and the
// destructor skip the close; readLine throws afterwards once no whole line is pending.
void Agent::closeOutput()
{
    if (out_ >= 0) close(out_);
    out_ = -1;
}

Probe::Probe(const RigDisplay& display, const ProbeOptions& options) : title_(options.title)
{
    logPath_ = makeFile(display.dir(), "probe-", ".log");
    // The probe's plain output goes to a file of its own, so that stray messages never mix with
    // the JSON lines in the event log.
    const std::string outPath = logPath_ + ".out";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) fail(errnoText("cannot create " + outPath));
    std::vector<std::string> argv = {probeBinary, "--title", options.title, "--size", options.size, "--log", logPath_};
    if (options.position) argv.insert(argv.end(), {"--pos", *options.position});
    if (options.secondTitle) argv.insert(argv.end(), {"--second-title", *options.secondTitle});
    if (options.pattern) argv.insert(argv.end(), {"--pattern", "quadrants"});
    if (options.icon) argv.insert(argv.end(), {"--icon", "quadrants"});
    if (options.minSize) argv.insert(argv.end(), {"--min-size", *options.minSize});
    if (options.panel) argv.insert(argv.end(), {"--panel", *options.panel});
    if (!options.strut.empty()) {
        std::string values;
        // Joined with commas: the values 0, 0, 30, 0 become "0,0,30,0".
        for (uint32_t v : options.strut) values += (values.empty() ? "" : ",") + std::to_string(v);
        argv.insert(argv.end(), {"--strut", values});
    }
    try {
        pid_ = spawn(argv, environmentWith({"DISPLAY=" + display.display()}), -1, out, out);
    } catch (...) {
        close(out);
        throw;
    }
    close(out);
    try {
        // Construction finishes only when the probe has logged "ready" with its window number, so
        // a constructed Probe has a window to work on.
        window_ = uint32_t(waitForEvent("ready", milliseconds(10000))["window"].integer());
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the child has to be ended
        // here. If waitForEvent already found it gone, pid_ is -1 and this does nothing.
        endChild(pid_, milliseconds(2000));
        pid_ = -1;
        throw;
    }
}

Probe::~Probe()
{
    endChild(pid_, milliseconds(2000));
}

std::string Probe::logText() const
{
    return readFile(logPath_) + readFile(logPath_ + ".out");
}

void Probe::readNewLines_()
{
    std::ifstream file(logPath_, std::ios::binary);
    // Continues behind the last whole line already parsed, so each event enters events_ once.
    file.seekg(std::streamoff(logOffset_));
    std::ostringstream fresh;
    fresh << file.rdbuf();
    const std::string text = fresh.str();
    size_t start = 0;
    // Only whole lines: the probe may be writing the next one.
    for (size_t newline; (newline = text.find('\n', start)) != text.npos; start = newline + 1)
        events_.push_back(parseJson(std::string_view(text).substr(start, newline - start)));
    // Advances only past the last newline found. If 9 new bytes hold two 3-byte lines and 3 bytes
    // of a third, the offset grows by 6 and the unfinished line is read again next time.
    logOffset_ += start;
}

// The reference stays valid for the probe's lifetime, but later calls here or to waitFor may add
// events and move the elements, so do not hold on to references to single ones.
const std::vector<Json>& Probe::events()
{
    readNewLines_();
    return events_;
}

Json Probe::waitFor(const std::function<bool(const Json&)>& match, milliseconds bound, size_t from)
{
    const auto deadline = Clock::now() + bound;
    bool exited = false;
    // Events logged earlier count too, starting at index `from`; pass the current events().size()
    // to accept only newer ones. `next` carries over between turns, so each event is offered to
    // the match once.
    for (size_t next = from;;) {
        readNewLines_();
        for (; next < events_.size(); ++next)
            if (match(events_[next])) return events_[next];
        if (exited) fail("the probe \"" + title_ + "\" exited without logging the awaited event; its log:\n" +
                         lastLines(logText(), 30));
        if (Clock::now() >= deadline)
            fail("the probe \"" + title_ + "\" logged no awaited event within " + std::to_string(bound.count()) +
                 " ms; the end of its log:\n" + lastLines(logText(), 30));
        // One more read after the probe has gone: it may have logged the event just before.
        int status = 0;
        // This reaps the probe, so pid_ is cleared to keep the destructor from signalling that
        // pid. The failure is raised on the next turn, after the final read.
        exited = pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_;
        if (exited) pid_ = -1;
        if (!exited) std::this_thread::sleep_for(milliseconds(5));
    }
}

Json Probe::waitForEvent(std::string_view event, milliseconds bound, size_t from)
{
    // Every event examined before the match must have a string under "event"; the lookup throws on
    // one that does not.
    return waitFor([event](const Json& logged) { return logged["event"].str() == event; }, bound, from);
}

}  // namespace rig
