/*
 * Checks the line protocol from request to reply: a line is parsed strictly, its arguments are
 * read by kind, handle() picks the operation, and the reply is encoded as one line of JSON. The
 * dispatch tests run on the simulated desktop, which is shared by the process and so reset before
 * each of them. The last tests use real pipes, threads and signals, because they check how a stop
 * interrupts a blocking call. They set the global stop flag and must put it back to 0 once their
 * thread has ended, or later waits would end early.
 */
#include "jsonl/handle.h"
#include "protocol/json.h"
#include "jsonl/loop.h"
#include "operations/cancel.h"
#include "protocol/reply.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace protocol;
using namespace jsonl;
using namespace operations;

static std::string encoded(const Reply& reply)
{
    std::string out;
    encodeReply(reply, out);
    return out;
}

static Request parsed(const std::string& line)
{
    auto request = parseRequest(line);
    EXPECT_TRUE(request) << line;
    // The failed expectation above does not end the test, so an empty request takes the place of
    // the missing one and the test can go on.
    return request.value_or(Request{});
}

TEST(Ok, SetsOkLastAndReplacesAnEarlierOne)
{
    EXPECT_EQ(encoded(ok()), R"({"ok":true})");
    EXPECT_EQ(encoded(ok(false)), R"({"ok":false})");
    // The caller's "ok" is dropped rather than overwritten in place, so the new one comes after
    // "a" and "b".
    EXPECT_EQ(encoded(ok(false, {{"ok", true}, {"a", 1}, {"b", "x"}})), R"({"a":1,"b":"x","ok":false})");
}

TEST(ParseRequest, AcceptsOnlyOneStrictObject)
{
    // Parsing judges syntax alone: the last two numbers fit neither an int64_t nor, for -1e400, a
    // finite double, yet they are valid JSON. Whether a value is in range is left to the read
    // functions. Blanks around the object are accepted, including the carriage return of a CRLF
    // line.
    struct Case {
        const char* line;
        bool request;
    } cases[] = {
        {"{}", true},
        {" \t{\"op\":\"windows\"} \r", true},
        {"{\"a\":[1,{\"b\":null}],\"c\":{}}", true},
        {"", false},
        {"   ", false},
        {"[]", false},
        {"5", false},
        {"true", false},
        {"null", false},
        {"\"windows\"", false},
        {"{}{}", false},
        {"{} x", false},
        {"{\"op\":\"windows\",}", false},
        {"{'op':'windows'}", false},
        {"{\"op\":\"windows\"} // comment", false},
        {"{\"a\":01}", false},
        {"{\"a\":1.}", false},
        {"{\"a\":.5}", false},
        {"{\"a\":+1}", false},
        {"{\"a\":NaN}", false},
        {"{\"a\":tru}", false},
        {"{\"a\":\"tab\there\"}", false},
        {"{\"a\":123456789012345678901234567890}", true},
        {"{\"a\":-1e400}", true},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRequest(c.line).has_value(), c.request) << c.line;
}

TEST(ParseRequest, DeepNestingIsABadRequestNotACrash)
{
    // A parser that recurses per level could exhaust the stack here. The test fixes only that the
    // limit lies somewhere between 100 and 100000 levels.
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(parseRequest(deep));
    const std::string shallow = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(parseRequest(shallow));
}

TEST(ReadArguments, FollowTheirKinds)
{
    const Request r = parsed(R"({"s":"5","i":64,"f":63.5,"e":6.4e1,"w":64.0,"big":9223372036854775808,)"
                             R"("huge":123456789012345678901234567890,"min":-9223372036854775808,"t":true,)"
                             R"("n":null,"arr":[1],"obj":{},"neg":-2.0,"twice":1,"twice":2})");
    EXPECT_EQ(readText(r, "s"), "5");
    EXPECT_EQ(readText(r, "i"), std::nullopt);
    EXPECT_EQ(readInteger(r, "i"), 64);
    EXPECT_EQ(readInteger(r, "s"), std::nullopt);
    // A fraction is refused, not truncated to 63, while 6.4e1 and 64.0 are both accepted as 64:
    // the value counts, not the spelling.
    EXPECT_EQ(readInteger(r, "f"), std::nullopt);
    EXPECT_EQ(readInteger(r, "e"), 64);
    EXPECT_EQ(readInteger(r, "w"), 64);
    EXPECT_EQ(readInteger(r, "neg"), -2);
    // This is 2^63, one more than INT64_MAX, and must be refused rather than wrap to a negative
    // number; -2^63 below just fits.
    EXPECT_EQ(readInteger(r, "big"), std::nullopt);
    EXPECT_EQ(readInteger(r, "huge"), std::nullopt);
    EXPECT_EQ(readInteger(r, "min"), INT64_MIN);
    EXPECT_EQ(readInteger(r, "t"), std::nullopt);
    EXPECT_EQ(readDouble(r, "f"), 63.5);
    EXPECT_EQ(readDouble(r, "huge"), 1.2345678901234568e29);
    EXPECT_EQ(readDouble(r, "t"), std::nullopt);
    // Unlike readDouble, readNumeric also takes a boolean, true being 1.0; neither converts a
    // string.
    EXPECT_EQ(readNumeric(r, "t"), 1.0);
    EXPECT_EQ(readNumeric(r, "i"), 64.0);
    EXPECT_EQ(readNumeric(r, "s"), std::nullopt);
    EXPECT_EQ(readBool(r, "t"), true);
    EXPECT_EQ(readBool(r, "s"), std::nullopt);
    EXPECT_EQ(readBool(r, "i"), std::nullopt);
    // A null, an array or an object reads the same as a key that is absent, whichever reader is
    // used.
    for (const char* key : {"n", "arr", "obj", "missing"}) {
        EXPECT_EQ(readText(r, key), std::nullopt) << key;
        EXPECT_EQ(readInteger(r, key), std::nullopt) << key;
        EXPECT_EQ(readDouble(r, key), std::nullopt) << key;
        EXPECT_EQ(readNumeric(r, key), std::nullopt) << key;
        EXPECT_EQ(readBool(r, key), std::nullopt) << key;
    }
    // With duplicate keys the first one wins.
    EXPECT_EQ(readInteger(r, "twice"), 1);
    // The length is given because the text holds a NUL, at which a plain C string would end after
    // "a".
    EXPECT_EQ(readText(parsed(R"({"s":"a\u0000b\/"})"), "s"), std::string("a\0b/", 4));
}

// Whether a number is a whole number is read from its digits: a double holds 53 bits, so
// beyond 2^53 its rounded value would call fractions whole and change the integer read.
TEST(ReadArguments, IntegersAreDecidedFromTheDigitsNotTheRoundedDouble)
{
    // As a double, 12345678901234567.5 becomes 12345678901234568 and would pass for whole. The
    // exponent moves the decimal point through the digits: 922337203685477580.7e1 is exactly
    // INT64_MAX, and 92233720368547758070e-1 is too, although its digits alone overflow 64 bits.
    // Zero stays zero under an exponent that itself fits no integer type, while 1 with such an
    // exponent is refused.
    const struct {
        const char* token;
        std::optional<int64_t> integer;
    } cases[] = {
        {"12345678901234567.5", std::nullopt},
        {"9007199254740993.0", 9007199254740993},
        {"9007199254740993", 9007199254740993},
        {"9223372036854775807.0", INT64_MAX},
        {"9223372036854775807e0", INT64_MAX},
        {"-9223372036854775808.000", INT64_MIN},
        {"9223372036854775808.0", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"922337203685477580.7e1", INT64_MAX},
        {"92233720368547758070e-1", INT64_MAX},
        {"1e18", 1000000000000000000},
        {"1e19", std::nullopt},
        {"1E+2", 100},
        {"100e-2", 1},
        {"1.25e1", std::nullopt},
        {"0.05e2", 5},
        {"-0.0", 0},
        {"0e-999999999999999999999", 0},
        {"1e-999999999999999999999", std::nullopt},
        {"1e999999999999999999999", std::nullopt},
        {"0.1e1", 1},
        {"0.30000000000000004e1", std::nullopt},
    };
    for (const auto& c : cases) {
        const Request r = parsed(std::string(R"({"n":)") + c.token + "}");
        EXPECT_EQ(readInteger(r, "n"), c.integer) << c.token;
        // A number refused as an integer is still readable as a double, even with an exponent far
        // outside a double's range.
        EXPECT_TRUE(readDouble(r, "n").has_value()) << c.token;
    }
}

TEST(EncodeReply, EscapesToOneLineAndRepairsText)
{
    EXPECT_EQ(encoded({{"t", "a/b\n\"\\\x01\t"}}), R"({"t":"a\/b\n\"\\\u0001\t"})");
    EXPECT_EQ(encoded({{"t", "é😀"}}), "{\"t\":\"é😀\"}");
    // The stray byte and the sequence cut off before the closing quote each become one U+FFFD, so
    // the reply stays valid UTF-8. The literals are split before "b" because it would otherwise be
    // read as another hex digit of the escape.
    EXPECT_EQ(encoded({{"t", "a\xff" "b\xe2\x82"}}), "{\"t\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}");
    // One beyond 2^53 in magnitude: going through a double would print it as -9007199254740992.
    EXPECT_EQ(encoded({{"n", int64_t{-9007199254740993}}}), R"({"n":-9007199254740993})");
    EXPECT_EQ(encoded({{"l", std::vector<ReplyMap>{{{"a", true}}, {}}}, {"m", ReplyMap{}}}), R"({"l":[{"a":true},{}],"m":{}})");
    // The bits of FB FF BF fall into the groups 62, 63, 62, 63, which are "+/+/" in the standard
    // alphabet; the slashes are then escaped as in other strings.
    EXPECT_EQ(encoded({{"b", Base64{"\xfb\xff\xbf"}}}), R"({"b":"+\/+\/"})");
    EXPECT_EQ(encoded({{"b", Base64{"ab"}}, {"c", Base64{"a"}}, {"d", Base64{""}}}), R"({"b":"YWI=","c":"YQ==","d":""})");
}

// The characters that some line readers end a line at (Python's splitlines), and DEL: escaped in
// every string, keys included; their UTF-8 neighbours stay as they are.
TEST(EncodeReply, EscapesWhatAnyLineReaderTakesForALineEnd)
{
    // The last row holds characters that share bytes with the escaped ones, such as U+2068, which
    // ends in A8 like U+2028. Matching less than the whole sequence would damage them.
    const struct {
        std::string raw, escaped;
    } cases[] = {
        {"\x7f", "\\u007f"},
        {"\xc2\x85", "\\u0085"},
        {"\xe2\x80\xa8", "\\u2028"},
        {"\xe2\x80\xa9", "\\u2029"},
        {"\xc2\x85\xe2\x80\xa8\xe2\x80\xa9\x7f", "\\u0085\\u2028\\u2029\\u007f"},
        {"\xc2\xa0\xc2\x84\xe2\x80\xa7\xe2\x80\xaa\xe2\x81\xa8", "\xc2\xa0\xc2\x84\xe2\x80\xa7\xe2\x80\xaa\xe2\x81\xa8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded({{"t", "a" + c.raw + "b"}}), "{\"t\":\"a" + c.escaped + "b\"}") << c.escaped;
        EXPECT_EQ(encoded({{c.raw, true}}), "{\"" + c.escaped + "\":true}") << c.escaped;
        // escapeLineBreakers works in place on text that is already JSON, so it must leave the
        // quotes alone.
        std::string echoed = "\"" + c.raw + "\"";
        escapeLineBreakers(echoed);
        EXPECT_EQ(echoed, "\"" + c.escaped + "\"");
    }
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

// Clipboard text holding line-ending characters comes back in one line that decodes to it.
TEST_F(Dispatch, ClipboardTextWithLineEndsOfAnyReaderComesBackOnOneLine)
{
    for (const std::string text : {"one\xc2\x85two", "one\xe2\x80\xa8two\xe2\x80\xa9three", "del\x7f", "\r\n\x0b\x0c\x1c\x1d\x1e"}) {
        std::string set;
        // Built with the encoder, so the text is escaped on its way in as well; a raw line end
        // would make the request invalid.
        encodeReply({{"op", "clipboard"}, {"text", text}}, set);
        ASSERT_EQ(replyLine(set), "{\"ok\":true}\n") << set;
        std::string line = replyLine(R"({"op":"clipboard"})");
        ASSERT_EQ(line.back(), '\n');
        // The closing newline ends the line and is the only breaker allowed, so it goes before the
        // search.
        line.pop_back();
        for (const char* breaker : {"\n", "\r", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x7f", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
            EXPECT_EQ(line.find(breaker), std::string::npos) << line;
        const Request reply = parsed(line);
        EXPECT_EQ(readText(reply, "text"), text) << line;
    }
}

TEST_F(Dispatch, UnknownOperations)
{
    // The name is compared exactly, case and trailing blank included, and a value that is not a
    // string is answered like an unknown name.
    for (const char* line : {R"({})", R"({"op":null})", R"({"op":7})", R"({"op":""})", R"({"op":"Windows"})",
                              R"({"op":"permissions "})", R"({"op":["permissions"]})"}) {
        EXPECT_EQ(encoded(handle(parsed(line))), R"({"error":"unknown op","ok":false})") << line;
    }
    EXPECT_TRUE(sim::desktop().permissionCalls.empty());
}

TEST_F(Dispatch, PermissionsAsksForScreenAccessOnlyWhenPromptedAndMissing)
{
    // The calls are compared in order. "request" appears only when prompt is the boolean true and
    // the preflight found no access; its outcome then becomes the reply's "screen". The string
    // "true" and null count as no prompt: those rows would gain access by asking, yet report
    // false.
    struct Case {
        const char* line;
        bool trusted, screen, afterRequest;
        const char* reply;
        std::vector<std::string> calls;
    } cases[] = {
        {R"({"op":"permissions"})", true, true, true, R"({"accessibility":true,"screen":true,"ok":true})",
         {"mayControlWindows(false)", "preflight"}},
        {R"({"op":"permissions","prompt":true})", false, true, true, R"({"accessibility":false,"screen":true,"ok":true})",
         {"mayControlWindows(true)", "preflight"}},
        {R"({"op":"permissions","prompt":true,"x":[1]})", true, false, true, R"({"accessibility":true,"screen":true,"ok":true})",
         {"mayControlWindows(true)", "preflight", "request"}},
        {R"({"op":"permissions","prompt":true})", true, false, false, R"({"accessibility":true,"screen":false,"ok":true})",
         {"mayControlWindows(true)", "preflight", "request"}},
        {R"({"op":"permissions","prompt":"true"})", false, false, true, R"({"accessibility":false,"screen":false,"ok":true})",
         {"mayControlWindows(false)", "preflight"}},
        {R"({"op":"permissions","prompt":null})", true, false, true, R"({"accessibility":true,"screen":false,"ok":true})",
         {"mayControlWindows(false)", "preflight"}},
    };
    for (const auto& c : cases) {
        sim::reset();
        auto& d = sim::desktop();
        d.trusted = c.trusted;
        d.screenCapture = c.screen;
        d.screenCaptureAfterRequest = c.afterRequest;
        EXPECT_EQ(encoded(handle(parsed(c.line))), c.reply) << c.line;
        EXPECT_EQ(d.permissionCalls, c.calls) << c.line;
    }
}

namespace {

// The system call a thread of this process is blocked in; -1 when it runs.
long blockedSyscall(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    // The file starts with the call's number while the thread is blocked, but with the word
    // "running" otherwise, which fails to parse as a number and gives -1.
    return file >> number ? number : -1;
}

// A handler has to exist for the signal to interrupt a call: ignoring SIGUSR1 would not, and its
// default action would end the process.
void nothing(int) {}

// A stop signal reaching a reply write that is blocked on a full pipe, as the agent's own
// handler sets it: the stop flag, and the write interrupted.
struct BlockedWrite {
    int pipe[2] = {-1, -1};
    // 1 MiB is far more than a pipe holds by default on Linux (64 KiB), so the write blocks until
    // someone reads.
    std::string line = std::string(1 << 20, 'x') + "\n";
    std::thread writer;
    bool result = false;
    std::atomic<pid_t> writerId{0};

    BlockedWrite()
    {
        struct sigaction action {};
        action.sa_handler = nothing;  // no SA_RESTART, like the agent's
        sigaction(SIGUSR1, &action, nullptr);
        EXPECT_EQ(::pipe(pipe), 0);
        writer = std::thread([this] {
            writerId = gettid();
            result = writeLine(pipe[1], line);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits until the writer is really inside its write (system call 1 on x86-64), since a
        // signal sent earlier would interrupt nothing. After 10 seconds it goes on regardless, so
        // that setup cannot hang.
        while ((writerId == 0 || blockedSyscall(writerId) != 1) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The flag goes up before the signal: a write interrupted first could still see 0 and
        // block again. The signal is aimed at the writer thread, as one sent to the process could
        // land on another.
        stopRequested = 1;
        pthread_kill(writer.native_handle(), SIGUSR1);
    }
    ~BlockedWrite()
    {
        // The thread must end before its pipe is closed and the flag is lowered; a test may
        // already have joined it.
        if (writer.joinable()) writer.join();
        stopRequested = 0;
        close(pipe[0]);
        close(pipe[1]);
    }
};

}  // namespace

// A controller that goes on reading after the stop gets the reply in progress whole: a line
// is never cut short while its reader takes it.
TEST(WriteLine, AStopDuringAWriteTheReaderTakesFinishesTheLine)
{
    BlockedWrite write;
    std::string received;
    std::string chunk(1 << 16, '\0');
    while (received.size() < write.line.size()) {
        pollfd readable{write.pipe[0], POLLIN, 0};
        if (poll(&readable, 1, 5000) <= 0) break;  // the writer stopped short
        const ssize_t n = read(write.pipe[0], chunk.data(), chunk.size());
        if (n <= 0) break;
        received.append(chunk.data(), static_cast<size_t>(n));
        // A slow reader keeps the pipe full, so after the stop the writer has to wait for room
        // many times and must still not give up.
        if (received.size() < write.line.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Joining first makes the thread's result visible here without a lock.
    write.writer.join();
    EXPECT_TRUE(write.result);
    EXPECT_EQ(received.size(), write.line.size());
    EXPECT_EQ(received, write.line);
}

// One that reads nothing more does not hold the agent: the write gives up and says so, so
// the loop writes nothing after the cut line.
TEST(WriteLine, AStopDuringAWriteNobodyTakesGivesUp)
{
    BlockedWrite write;
    // The read end stays open, so no broken pipe ends the write; this join returns only if
    // writeLine gives up by itself.
    write.writer.join();
    EXPECT_FALSE(write.result);
}

static void stopOnSignal(int)
{
    stopRequested = 1;
}

// A stop signal that comes just after the loop last looked at the stop flag, before it waits for
// input (here: already pending, held back by the thread's mask, when the loop starts), still ends
// the wait; the loop must not sleep until more input comes.
TEST(Serve, AStopJustBeforeTheWaitForInputEndsIt)
{
    // The previous action is kept and restored at the end, because SIGHUP by default ends the
    // process.
    struct sigaction action {}, previous {};
    action.sa_handler = stopOnSignal;
    sigaction(SIGHUP, &action, &previous);
    int requests[2], replies[2];
    ASSERT_EQ(pipe(requests), 0);
    ASSERT_EQ(pipe(replies), 0);
    std::atomic<bool> served{false};
    std::thread loop([&] {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGHUP);
        // Blocked before it is raised, the signal stays pending until serve() itself lets it
        // through. That hits the narrow moment before the wait every time, instead of by luck.
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        pthread_kill(pthread_self(), SIGHUP);
        serve(requests[0], replies[1], [](std::string) { return std::string(); });
        served = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!served && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken before the input is closed, as closing it also ends the loop and would hide a missed
    // stop.
    const bool stoppedWithoutInput = served;
    close(requests[1]);  // ends a loop that still waits, so that the test ends either way
    loop.join();
    stopRequested = 0;
    sigaction(SIGHUP, &previous, nullptr);
    // The write end of requests is already closed above; closing its number again could hit a
    // descriptor opened since.
    for (int fd : {requests[0], replies[0], replies[1]}) close(fd);
    EXPECT_TRUE(stoppedWithoutInput);
}
