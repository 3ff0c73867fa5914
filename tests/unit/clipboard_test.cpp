// The clipboard operation on the simulated desktop: text both ways exactly, and each failure
// with its reason.
#include "jsonl/handle.h"
#include "protocol/reply.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string request(const std::string& line)
{
    const auto parsed = protocol::parseRequest(line);
    EXPECT_TRUE(parsed) << line;
    std::string out;
    protocol::encodeReply(jsonl::handle(parsed.value_or(protocol::Request{})), out);
    return out;
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

TEST_F(ClipboardTest, TextGoesBothWaysExactly)
{
    EXPECT_EQ(request(R"({"op":"clipboard"})"), R"({"text":"","ok":true})");
    const std::vector<std::pair<std::string, std::string>> texts = {
        {R"("Grüße Ελλάδα ✓ 😀")", "Grüße Ελλάδα ✓ 😀"},
        {R"("line one\nline two\ttab\r\n")", "line one\nline two\ttab\r\n"},
        {R"("nul \u0000 inside")", std::string("nul \0 inside", 12)},
        {R"("")", ""},
    };
    for (const auto& [json, text] : texts) {
        EXPECT_EQ(request(R"({"op":"clipboard","text":)" + json + "}"), R"({"ok":true})");
        EXPECT_EQ(sim::desktop().clipboard, text);
        EXPECT_EQ(request(R"({"op":"clipboard"})"), R"({"text":)" + json + R"(,"ok":true})");
    }
    // What another application put there is read as it is.
    sim::desktop().clipboard = "a/b";
    EXPECT_EQ(request(R"({"op":"clipboard"})"), R"({"text":"a\/b","ok":true})");
    // A text that is not a string is absent, as any argument of the wrong kind: the clipboard is read.
    EXPECT_EQ(request(R"({"op":"clipboard","text":5})"), R"({"text":"a\/b","ok":true})");
    EXPECT_EQ(sim::desktop().clipboard, "a/b");
}

TEST_F(ClipboardTest, FailuresGiveTheirReason)
{
    using platform::Fault;
    const std::vector<std::pair<Fault, std::string>> cases = {
        {Fault::noDesktop, "no X display"},
        {Fault::timedOut, "clipboard owner did not answer"},
        {Fault::refused, "clipboard not taken"},
        {Fault::unsupported, "not supported on this platform"},
        {Fault::denied, "clipboard access denied"},
        {Fault::timedOut, "clipboard read awaits the user's answer to the paste alert"},
    };
    for (const auto& [code, reason] : cases) {
        sim::desktop().clipboard = "kept";
        sim::desktop().clipboardFailure = platform::failure(code, reason);
        const std::string reply = R"({"error":")" + reason + R"(","ok":false})";
        EXPECT_EQ(request(R"({"op":"clipboard"})"), reply);
        EXPECT_EQ(request(R"({"op":"clipboard","text":"new"})"), reply);
        EXPECT_EQ(sim::desktop().clipboard, "kept");
    }
}

}  // namespace
