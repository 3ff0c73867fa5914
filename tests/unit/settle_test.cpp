// Waiting for the screen or a window to settle, on the simulated desktop's clock: every change
// is at an exact uptime, so the reply and the moment it is given are exact too.
#include "jsonl/handle.h"
#include "jsonl/loop.h"
#include "operations/cancel.h"
#include "protocol/reply.h"
#include "platform/sim/desktop.h"
#include "windows_desktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double start = 1000.0;  // the uptime when each request arrives

// Runs one line through the parser, the handler and the reply encoder and returns the encoded
// text. A line that does not parse is recorded as a failure without ending the test, and a default
// Request is handled in its place. Callers compare the text exactly, so the order of the keys in a
// reply matters too.
std::string request(const std::string& line)
{
    const auto parsed = protocol::parseRequest(line);
    EXPECT_TRUE(parsed) << line;
    std::string out;
    protocol::encodeReply(jsonl::handle(parsed.value_or(protocol::Request{})), out);
    return out;
}

// Milliseconds the last request waited.
long waited()
{
    // Uptimes are doubles near 1000, so the difference can land just under a whole number: 1000.15
    // - 1000 gives slightly less than 0.15. Rounding yields 150 where truncation would yield 149.
    return std::lround((sim::desktop().uptime - start) * 1000);
}

// Uptimes in seconds from offsets in milliseconds after start, with toMs included when a step
// lands on it. every(100, 1, 100) is therefore a single change at 100 ms, and every(10, 40, 1000)
// ends at 970.
std::vector<double> every(double fromMs, double stepMs, double toMs)
{
    std::vector<double> times;
    for (double t = fromMs; t <= toMs; t += stepMs) times.push_back(start + t / 1000);
    return times;
}

// Each test starts with windows 7 and 8 on a freshly reset desktop whose clock reads start. The
// desktop is shared state and a request that waits moves its clock on, so a test sending several
// requests must set uptime back to start before each one that follows a wait; otherwise waited()
// adds up the earlier waits and the planned changes already lie in the past.
class SettleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        sim::desktop().uptime = start;
        operations::stopRequested = 0;
        windowtest::addWindow(7, 100, {0, 0, 400, 300});
        windowtest::addWindow(8, 100, {500, 0, 400, 300});
    }
    void TearDown() override
    {
        // The flag lives outside the simulated desktop, so a test that left it set would carry a
        // stop request into whatever runs next in this process.
        operations::stopRequested = 0;
        // Checked after each test, so requests that fail, time out or are stopped must also have
        // closed the watch they opened.
        EXPECT_EQ(sim::desktop().openWatches, 0);
    }
};

// One request with its exact reply and wait. A loop has to copy screenChanges to the desktop
// itself; the minArea cases leave it empty because their changes come from window 7.
struct Case {
    const char* name;
    std::vector<double> screenChanges;  // uptimes
    std::string line;
    std::string reply;
    long waitedMs;
};

// The quiet time runs from the last change: a burst ending at 970 ms is answered at 970 + 150 =
// 1120. A change at exactly 150 ms still counts and moves the answer to 300. The first and fifth
// cases pin the defaults, 150 ms quiet and 3000 ms timeout. With quiet and timeout both 500, a
// change at 10 ms would need quiet until 510, so the timeout wins.
TEST_F(SettleTest, AnswersOnceQuietOrAtTheTimeout)
{
    const std::vector<Case> cases = {
        {"nothing changes", {}, R"({"op":"settle"})", R"({"changed":false,"ok":true})", 150},
        {"one change restarts the quiet time", every(100, 1, 100), R"({"op":"settle"})", R"({"changed":true,"ok":true})", 250},
        {"a burst, then quiet", every(10, 40, 1000), R"({"op":"settle"})", R"({"changed":true,"ok":true})", 1120},
        {"a change just as quiet would end", every(150, 1, 150), R"({"op":"settle"})", R"({"changed":true,"ok":true})", 300},
        {"busy past the timeout", every(50, 100, 9000), R"({"op":"settle"})",
         R"({"changed":true,"error":"still changing","ok":false})", 3000},
        {"busy, shorter timeout", every(50, 100, 9000), R"({"op":"settle","quiet":200,"timeout":1000})",
         R"({"changed":true,"error":"still changing","ok":false})", 1000},
        {"changes before the request do not count", {start - 0.01}, R"({"op":"settle"})", R"({"changed":false,"ok":true})", 150},
        {"quiet 0 answers at once", every(50, 100, 9000), R"({"op":"settle","quiet":0})", R"({"changed":false,"ok":true})", 0},
        {"quiet as long as the timeout, nothing changes", {}, R"({"op":"settle","quiet":500,"timeout":500})",
         R"({"changed":false,"ok":true})", 500},
        {"quiet as long as the timeout, a change", every(10, 1, 10), R"({"op":"settle","quiet":500,"timeout":500})",
         R"({"changed":true,"error":"still changing","ok":false})", 500},
        {"timeout 0 with quiet 0", {}, R"({"op":"settle","quiet":0,"timeout":0})", R"({"changed":false,"ok":true})", 0},
        {"a fraction takes the default", {}, R"({"op":"settle","quiet":20.5})", R"({"changed":false,"ok":true})", 150},
        {"a string takes the default", {}, R"({"op":"settle","quiet":"20"})", R"({"changed":false,"ok":true})", 150},
        {"an id that is not text means the screen", every(100, 1, 100), R"({"op":"settle","id":7})",
         R"({"changed":true,"ok":true})", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::desktop().uptime = start;
        sim::desktop().screenChanges = c.screenChanges;
        EXPECT_EQ(request(c.line), c.reply);
        EXPECT_EQ(waited(), c.waitedMs);
    }
}

TEST_F(SettleTest, AWindowWatchSeesOnlyThatWindowAndTheScreenSeesEveryWindow)
{
    auto& d = sim::desktop();
    // Changes at 0.5, 100.5 and so on up to 1900.5 ms. The gaps of 100 ms are shorter than the
    // default quiet time, so a watch that sees window 8 cannot settle within the 1000 ms timeout
    // used below.
    d.windowChanges[8] = every(0.5, 100, 2000);  // a busy neighbour
    d.windowChanges[7] = {start + 0.1};
    EXPECT_EQ(request(R"({"op":"settle","id":"7"})"), R"({"changed":true,"ok":true})");
    EXPECT_EQ(waited(), 250);

    d.uptime = start;
    d.windowChanges[7].clear();
    EXPECT_EQ(request(R"({"op":"settle","id":"7"})"), R"({"changed":false,"ok":true})");
    EXPECT_EQ(waited(), 150);

    d.uptime = start;
    // No id, so the screen is watched. screenChanges is empty here; the changes reported are those
    // of window 8.
    EXPECT_EQ(request(R"({"op":"settle","timeout":1000})"), R"({"changed":true,"error":"still changing","ok":false})");
    EXPECT_EQ(waited(), 1000);
}

// The range is checked before the other rules: 60001 gets the range error although it also exceeds
// the timeout, and -0.5 is refused although a fraction within the range, such as 20.5, takes the
// default. A quiet of 5000 alone fails against the default timeout of 3000.
TEST_F(SettleTest, RefusesWhatItCannotWaitOn)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"op":"settle","id":"123"})", R"({"error":"no window 123","ok":false})"},
        {R"({"op":"settle","id":"seven"})", R"({"error":"no window seven","ok":false})"},
        {R"({"op":"settle","quiet":-1})", R"({"error":"quiet must be 0 to 60000 ms","ok":false})"},
        {R"({"op":"settle","quiet":60001})", R"({"error":"quiet must be 0 to 60000 ms","ok":false})"},
        {R"({"op":"settle","timeout":1e300})", R"({"error":"timeout must be 0 to 60000 ms","ok":false})"},
        {R"({"op":"settle","timeout":-0.5})", R"({"error":"timeout must be 0 to 60000 ms","ok":false})"},
        {R"({"op":"settle","quiet":2000,"timeout":1000})", R"({"error":"quiet must not be longer than timeout","ok":false})"},
        {R"({"op":"settle","quiet":5000})", R"({"error":"quiet must not be longer than timeout","ok":false})"},
    };
    for (const auto& [line, reply] : cases) {
        EXPECT_EQ(request(line), reply) << line;
        // The clock is not set back between these requests, since a refusal must not move it. One
        // that did wait would make the later checks fail as well.
        EXPECT_EQ(waited(), 0) << line;
    }
}

TEST_F(SettleTest, PlatformFailuresGiveTheirReason)
{
    auto& d = sim::desktop();
    using platform::Fault;
    const platform::Failure noDisplay = platform::failure(Fault::noDesktop, "no X display");
    const std::vector<std::pair<platform::Failure, std::string>> cases = {
        {noDisplay, R"({"error":"no X display","ok":false})"},
        {platform::failure(Fault::unsupported, "not supported on this platform"),
         R"({"error":"not supported on this platform","ok":false})"},
    };
    for (const auto& [problem, reply] : cases) {
        d.watchFailure = problem;
        EXPECT_EQ(request(R"({"op":"settle"})"), reply);
    }
    // A window that closes between its lookup and the watch.
    d.watchFailure = platform::failure(Fault::gone, "no window");
    // For Fault::gone the reply names the id asked for instead of passing on the failure's own
    // text, as happens with the two reasons above.
    EXPECT_EQ(request(R"({"op":"settle","id":"7"})"), R"({"error":"no window 7","ok":false})");
    // Without a display no window can be found either; the reply names the display.
    d.watchFailure = noDisplay;
    d.windowList->clear();
    EXPECT_EQ(request(R"({"op":"settle","id":"7"})"), R"({"error":"no X display","ok":false})");
}

TEST_F(SettleTest, ADisplayLostOrAStopEndsTheWait)
{
    auto& d = sim::desktop();
    d.screenChanges = every(50, 100, 9000);
    d.interruptAt = start + 0.4;  // a signal that asks for nothing: the wait goes on
    EXPECT_EQ(request(R"({"op":"settle","timeout":1000})"), R"({"changed":true,"error":"still changing","ok":false})");
    EXPECT_EQ(waited(), 1000);

    d.uptime = start;
    d.interruptAt = start + 0.4;
    // The flag is already set when the request arrives, yet the reply is due at 400 ms: it takes
    // effect at the interrupt, not at the start or at the changes from 50 ms on.
    operations::stopRequested = 1;
    EXPECT_EQ(request(R"({"op":"settle","timeout":1000})"), R"({"changed":true,"error":"stopped","ok":false})");
    EXPECT_EQ(waited(), 400);
    // Cleared so that the next reply can only come from the lost display.
    operations::stopRequested = 0;

    d.uptime = start;
    d.displayLost = true;
    // Unlike a watch that cannot be opened, a display lost during the wait still reports changed
    // beside the error.
    EXPECT_EQ(request(R"({"op":"settle"})"), R"({"changed":false,"error":"no X display","ok":false})");
}

}  // namespace

namespace {

// Here running into the timeout is a normal answer, ok with changed false, whereas waiting for
// quiet makes it an error. A change at exactly the timeout still counts. Because quiet is ignored,
// 5000 with a timeout of 300 is not refused.
TEST_F(SettleTest, UntilChangeAnswersAtTheFirstChangeOrAtTheTimeout)
{
    const std::vector<Case> cases = {
        {"the first change", every(120, 100, 9000), R"({"op":"settle","until":"change"})", R"({"changed":true,"ok":true})", 120},
        {"nothing changes", {}, R"({"op":"settle","until":"change","timeout":2000})", R"({"changed":false,"ok":true})", 2000},
        {"a change just at the timeout", every(500, 1, 500), R"({"op":"settle","until":"change","timeout":500})",
         R"({"changed":true,"ok":true})", 500},
        {"quiet is not used", {}, R"({"op":"settle","until":"change","quiet":5000,"timeout":300})",
         R"({"changed":false,"ok":true})", 300},
        {"until quiet is the default", every(100, 1, 100), R"({"op":"settle","until":"quiet"})",
         R"({"changed":true,"ok":true})", 250},
        {"not quiet or change", {}, R"({"op":"settle","until":"changed"})",
         R"({"error":"until must be quiet or change","ok":false})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::desktop().uptime = start;
        sim::desktop().screenChanges = c.screenChanges;
        EXPECT_EQ(request(c.line), c.reply);
        EXPECT_EQ(waited(), c.waitedMs);
    }
}

TEST_F(SettleTest, ChangesSmallerThanMinAreaDoNotCount)
{
    auto& d = sim::desktop();
    // A caret of 2 × 18 pixels blinking every 500 ms, and one real change of 40 × 20 at 1.7 s.
    d.windowChanges[7] = every(250, 500, 9000);
    // Areas are looked up by uptime, so the key must be the very same double as in windowChanges;
    // taking it from the list guarantees that.
    for (double t : d.windowChanges[7]) d.changeAreas[t] = 36;
    // The caret changes 36 pixels at 250, 750, 1250 ms and so on. Those gaps of 500 ms never allow
    // 1000 ms of quiet, hence the timeout at 3000. With minArea 100 they are ignored and quiet
    // ends at 1000. The limit is inclusive: 36 still counts 36.
    const std::vector<Case> cases = {
        {"the caret counts by default", {}, R"({"op":"settle","id":"7","quiet":1000})",
         R"({"changed":true,"error":"still changing","ok":false})", 3000},
        {"a caret below minArea is still", {}, R"({"op":"settle","id":"7","quiet":1000,"minArea":100})",
         R"({"changed":false,"ok":true})", 1000},
        {"minArea as large as the caret counts it", {}, R"({"op":"settle","id":"7","until":"change","minArea":36})",
         R"({"changed":true,"ok":true})", 250},
        {"a fraction takes the default", {}, R"({"op":"settle","id":"7","until":"change","minArea":99.5})",
         R"({"changed":true,"ok":true})", 250},
        {"out of range", {}, R"({"op":"settle","minArea":-1})",
         R"({"error":"minArea must be 0 to 2147483648 pixels","ok":false})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.uptime = start;
        EXPECT_EQ(request(c.line), c.reply);
        EXPECT_EQ(waited(), c.waitedMs);
    }
    d.uptime = start;
    // Appended after 8750 ms, so the list is no longer in ascending order; the change must still
    // be found at 1700 ms. The caret changes before it stay below minArea.
    d.windowChanges[7].push_back(start + 1.7);
    d.changeAreas[start + 1.7] = 800;
    EXPECT_EQ(request(R"({"op":"settle","id":"7","until":"change","minArea":100})"), R"({"changed":true,"ok":true})");
    EXPECT_EQ(waited(), 1700);
}

TEST_F(SettleTest, AWindowClosedDuringTheWaitFails)
{
    auto& d = sim::desktop();
    d.windowChanges[7] = {start + 0.05};
    // The window goes away 80 ms into the wait.
    d.afterWait = [] {
        auto& list = *sim::desktop().windowList;
        // The hook removes whatever stands first in the list, which is why the window under test
        // has to be at the front. The empty check keeps erase valid if the hook runs again
        // afterwards.
        if (sim::desktop().uptime >= start + 0.08 && !list.empty()) list.erase(list.begin());
    };
    for (const char* line : {R"({"op":"settle","id":"7"})", R"({"op":"settle","id":"7","until":"change","timeout":1000})"}) {
        SCOPED_TRACE(line);
        d.uptime = start;
        windowtest::addWindow(7, 100, {0, 0, 400, 300});
        // Moves the last entry to the front and keeps the others in order, so 8, 7 becomes 7, 8,
        // ready for the hook to remove.
        std::rotate(d.windowList->rbegin(), d.windowList->rbegin() + 1, d.windowList->rend());
        d.windowChanges[7] = {};
        // Nothing changes in the window in either mode, so without noticing the closure the reply
        // would be changed false with ok true.
        EXPECT_EQ(request(line), R"({"error":"window 7 closed","ok":false})");
    }

    // Minimised while watched, or a window list that cannot be read: not reported closed.
    d.afterWait = [] {
        auto& list = *sim::desktop().windowList;
        if (!list.empty() && sim::desktop().uptime >= start + 0.08) {
            // Copied before the erase, which would leave the reference from front() invalid.
            sim::desktop().minimizedWindowList->push_back(list.front());
            list.erase(list.begin());
        }
    };
    d.uptime = start;
    windowtest::addWindow(7, 100, {0, 0, 400, 300});
    std::rotate(d.windowList->rbegin(), d.windowList->rbegin() + 1, d.windowList->rend());
    EXPECT_EQ(request(R"({"op":"settle","id":"7"})"), R"({"changed":false,"ok":true})");
    // Drops the list itself rather than emptying it. This happens only after a wait, so adding
    // window 7 below and looking it up still work.
    d.afterWait = [] { sim::desktop().windowList.reset(); };
    d.uptime = start;
    windowtest::addWindow(7, 100, {0, 0, 400, 300});
    EXPECT_EQ(request(R"({"op":"settle","id":"7"})"), R"({"changed":false,"ok":true})");
}

}  // namespace
