#include "channel/handle.h"
#include "channel/json.h"
#include "channel/reply.h"
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <string>

using namespace channel;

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
    return request.value_or(Request{});
}

TEST(Ok, SetsOkLastAndReplacesAnEarlierOne)
{
    EXPECT_EQ(encoded(ok()), R"({"ok":true})");
    EXPECT_EQ(encoded(ok(false)), R"({"ok":false})");
    EXPECT_EQ(encoded(ok(false, {{"ok", true}, {"a", 1}, {"b", "x"}})), R"({"a":1,"b":"x","ok":false})");
}

TEST(ParseRequest, AcceptsOnlyOneStrictObject)
{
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
    EXPECT_EQ(readInteger(r, "f"), std::nullopt);
    EXPECT_EQ(readInteger(r, "e"), 64);
    EXPECT_EQ(readInteger(r, "w"), 64);
    EXPECT_EQ(readInteger(r, "neg"), -2);
    EXPECT_EQ(readInteger(r, "big"), std::nullopt);
    EXPECT_EQ(readInteger(r, "huge"), std::nullopt);
    EXPECT_EQ(readInteger(r, "min"), INT64_MIN);
    EXPECT_EQ(readInteger(r, "t"), std::nullopt);
    EXPECT_EQ(readDouble(r, "f"), 63.5);
    EXPECT_EQ(readDouble(r, "huge"), 1.2345678901234568e29);
    EXPECT_EQ(readDouble(r, "t"), std::nullopt);
    EXPECT_EQ(readNumeric(r, "t"), 1.0);
    EXPECT_EQ(readNumeric(r, "i"), 64.0);
    EXPECT_EQ(readNumeric(r, "s"), std::nullopt);
    EXPECT_EQ(readBool(r, "t"), true);
    EXPECT_EQ(readBool(r, "s"), std::nullopt);
    EXPECT_EQ(readBool(r, "i"), std::nullopt);
    for (const char* key : {"n", "arr", "obj", "missing"}) {
        EXPECT_EQ(readText(r, key), std::nullopt) << key;
        EXPECT_EQ(readInteger(r, key), std::nullopt) << key;
        EXPECT_EQ(readDouble(r, key), std::nullopt) << key;
        EXPECT_EQ(readNumeric(r, key), std::nullopt) << key;
        EXPECT_EQ(readBool(r, key), std::nullopt) << key;
    }
    EXPECT_EQ(readInteger(r, "twice"), 1);
    EXPECT_EQ(readText(parsed(R"({"s":"a\u0000b\/"})"), "s"), std::string("a\0b/", 4));
}

TEST(EncodeReply, EscapesToOneLineAndRepairsText)
{
    EXPECT_EQ(encoded({{"t", "a/b\n\"\\\x01\t"}}), R"({"t":"a\/b\n\"\\\u0001\t"})");
    EXPECT_EQ(encoded({{"t", "é😀"}}), "{\"t\":\"é😀\"}");
    EXPECT_EQ(encoded({{"t", "a\xff" "b\xe2\x82"}}), "{\"t\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}");
    EXPECT_EQ(encoded({{"n", int64_t{-9007199254740993}}}), R"({"n":-9007199254740993})");
    EXPECT_EQ(encoded({{"l", std::vector<ReplyMap>{{{"a", true}}, {}}}, {"m", ReplyMap{}}}), R"({"l":[{"a":true},{}],"m":{}})");
    EXPECT_EQ(encoded({{"b", Base64{"\xfb\xff\xbf"}}}), R"({"b":"+\/+\/"})");
    EXPECT_EQ(encoded({{"b", Base64{"ab"}}, {"c", Base64{"a"}}, {"d", Base64{""}}}), R"({"b":"YWI=","c":"YQ==","d":""})");
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

TEST_F(Dispatch, UnknownOperations)
{
    for (const char* line : {R"({})", R"({"op":null})", R"({"op":7})", R"({"op":""})", R"({"op":"Windows"})",
                              R"({"op":"permissions "})", R"({"op":["permissions"]})"}) {
        EXPECT_EQ(encoded(handle(parsed(line))), R"({"error":"unknown op","ok":false})") << line;
    }
    EXPECT_TRUE(sim::desktop().permissionCalls.empty());
}

TEST_F(Dispatch, PermissionsAsksForScreenAccessOnlyWhenPromptedAndMissing)
{
    struct Case {
        const char* line;
        bool trusted, screen, afterRequest;
        const char* reply;
        std::vector<std::string> calls;
    } cases[] = {
        {R"({"op":"permissions"})", true, true, true, R"({"accessibility":true,"screen":true,"ok":true})",
         {"isProcessTrusted(false)", "preflight"}},
        {R"({"op":"permissions","prompt":true})", false, true, true, R"({"accessibility":false,"screen":true,"ok":true})",
         {"isProcessTrusted(true)", "preflight"}},
        {R"({"op":"permissions","prompt":true,"x":[1]})", true, false, true, R"({"accessibility":true,"screen":true,"ok":true})",
         {"isProcessTrusted(true)", "preflight", "request"}},
        {R"({"op":"permissions","prompt":true})", true, false, false, R"({"accessibility":true,"screen":false,"ok":true})",
         {"isProcessTrusted(true)", "preflight", "request"}},
        {R"({"op":"permissions","prompt":"true"})", false, false, true, R"({"accessibility":false,"screen":false,"ok":true})",
         {"isProcessTrusted(false)", "preflight"}},
        {R"({"op":"permissions","prompt":null})", true, false, true, R"({"accessibility":true,"screen":false,"ok":true})",
         {"isProcessTrusted(false)", "preflight"}},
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
