// The MCP server on the simulated desktop: JSON-RPC framing, version negotiation, the tool list,
// tool errors and the mapping of screenshot pixels to desktop points.
#include "operations/cancel.h"
#include "input/input.h"
#include "platform/input.h"
#include "mcp/command_line.h"
#include "mcp/key_names.h"
#include "mcp/mapping.h"
#include "mcp/server.h"
#include "mcp/tools.h"
#include "platform/sim/desktop.h"
#include "platform/sim/elements.h"
#include "windows_desktop.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Feeds single JSON-RPC lines to the MCP server and compares what comes back, either as the exact
// reply line or as the text and error flag of a tool call. Each test starts from a reset simulated
// desktop and session; it may agree on a protocol version, calls tools, and then reads the events
// the desktop recorded, the pointer and the input controller's state to see what the calls did.
// Session and desktop live outside the fixture, so the steps within a test build on each other and
// their order matters. The last test needs none of this and checks command line parsing by itself.
class McpTest : public ::testing::Test {
protected:
    // The reset comes first, so that the screen and the wait hook set afterwards are what the test
    // starts with. Resetting the session drops the agreed version and the remembered screenshot,
    // which would otherwise leak from one test into the next.
    void SetUp() override
    {
        sim::reset();
        input::startInput();
        mcp::resetSession();
        // One screen of 1920 x 1080 points at the origin. The default screenshot of it is 1280 x
        // 720 pixels, so a pixel is 1.5 points on both axes; most expected pointer positions rest
        // on this, for example pixel 100 landing on point 150.
        sim::desktop().screens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
        // A bound on every wait on the simulated clock: a loop that never ends is cancelled, so
        // that its test fails instead of hanging.
        sim::desktop().afterWait = bounded();
    }

    // A cancel request stands until it is cleared. A test that ran into the wait bound would
    // otherwise hand its request on to the next one, whose first wait would end as cancelled.
    void TearDown() override { operations::clearCancel(); }

    // Builds a hook for the simulated clock that counts the waits and then runs the given
    // function, if there is one. The count belongs to the returned hook, so installing a new one
    // starts again from zero.
    static std::function<void()> bounded(std::function<void()> then = {})
    {
        // The counter is captured by value and changed between calls, which is why the lambda has
        // to be mutable.
        return [then, waits = 0]() mutable {
            // The first million waits pass; from the next one on, each wait asks for cancellation
            // again, so a loop that clears the request once does not escape the bound.
            if (++waits > 1000000) operations::requestCancel();
            if (then) then();
        };
    }

    // The server's output for one line, without its line feed; "" when it writes nothing.
    static std::string send(const std::string& line)
    {
        // An empty string is a legitimate outcome here: notifications, responses and blank lines
        // are answered with silence, and the checks on the line feed apply only when something was
        // written.
        std::string out = mcp::respond(line);
        if (!out.empty()) {
            EXPECT_EQ(out.back(), '\n');
            // The first line feed must also be the last character, so one inside the reply fails.
            // For a reply of three characters, the only accepted position is 2.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line per response";
            out.pop_back();
        }
        return out;
    }

    // Sets the session's protocol version and ignores the reply. The version decides whether
    // batches are taken and how bad tool arguments are reported, so a test that depends on either
    // calls this first. It may be called again within a test, and the later version then applies.
    // The text is pasted into the JSON unescaped.
    static void initialize(const std::string& version)
    {
        send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" + version +
             R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
    }

    // Makes a tools/call request with the fixed id 1, which is why exact replies elsewhere contain
    // that id. The arguments are pasted in as they are, so they must be the text of a whole JSON
    // value, usually an object, while the tool name gets its quotes here.
    static std::string call(const std::string& tool, const std::string& arguments)
    {
        return send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}");
    }

    // Owns the parsed document. Elements, arrays and string views taken from it point into it and
    // are invalidated by the next parse, so it is a member in order to outlive the call that
    // parses.
    simdjson::dom::parser parser;

    // The returned element is good until the next call on this fixture, and toolText calls it too.
    // Code that must keep a document across further parsing needs a parser of its own, as the tool
    // list test has.
    simdjson::dom::element parse(const std::string& text)
    {
        simdjson::dom::element element;
        EXPECT_EQ(parser.parse(text).get(element), simdjson::SUCCESS) << text;
        return element;
    }

    // The first text item of a tools/call result, and whether the result is an error.
    std::pair<std::string, bool> toolText(const std::string& response)
    {
        // A failed lookup carries its error along instead of stopping here. A reply that holds a
        // JSON-RPC error and no result therefore shows up at the content check, with the whole
        // reply in the message.
        auto result = parse(response)["result"];
        std::string_view text;
        simdjson::dom::array content;
        EXPECT_EQ(result["content"].get_array().get(content), simdjson::SUCCESS) << response;
        // The get call returns a nonzero code on failure, so an item without a string text leaves
        // the view empty and the next item is tried. Once a text is found, the remaining items are
        // passed over.
        for (auto item : content)
            if (text.empty() && item["text"].get_string().get(text)) text = {};
        // A reply may leave isError out, which counts as success.
        bool error = false;
        if (result["isError"].get_bool().get(error)) error = false;
        // The text is copied, because the view points into the parser's document and callers go on
        // to parse further replies.
        return {std::string(text), error};
    }
};

// Replies are compared as whole strings, so member order, escaping and the form of the id are all
// fixed here. No initialize is sent, which also shows that a fresh session behaves as version
// 2025-11-25.
TEST_F(McpTest, MalformedMessagesGetTheirJsonRpcErrorAndNotificationsNothing)
{
    struct Case {
        const char* line;
        const char* response;  // exact; "" for no output at all
    };
    // The id is judged before the rest: an object as id is answered with null, while a message
    // lacking "jsonrpc" still gets its id 5 back. The number 2.5e0 returns as 2.5, the same value
    // in another spelling. What has no id gets no answer even when it is malformed, such as a
    // method of 5, since there is nobody to address the error to.
    const Case cases[] = {
        {"{not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
        {"7", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a message is a JSON object"}})"},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id must be a string or a number"}})"},
        {R"({"id":5,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\" and \"method\" a string"}})"},
        {R"({"jsonrpc":"2.0","id":5,"method":7})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\" and \"method\" a string"}})"},
        {R"({"jsonrpc":"2.0","id":"x-1","method":"resources/list"})",
         R"({"jsonrpc":"2.0","id":"x-1","error":{"code":-32601,"message":"Method not found: resources\/list"}})"},
        {R"({"jsonrpc":"2.0","id":2.5e0,"method":"ping","params":[1]})",
         R"({"jsonrpc":"2.0","id":2.5,"error":{"code":-32602,"message":"Invalid params: params must be an object"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: name must be a tool name"}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"click","arguments":[1]}})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: arguments must be an object"}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"Click"}})",
         R"J({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params: unknown tool: Click (tools\/list gives the tool names)"}})J"},
        {R"({"jsonrpc":"2.0","id":9,"method":"ping"})", R"({"jsonrpc":"2.0","id":9,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":"p","method":"ping","params":null})", R"({"jsonrpc":"2.0","id":"p","result":{}})"},
        // An id is echoed as sent, but with the characters some line readers end a line at escaped.
        {"{\"jsonrpc\":\"2.0\",\"id\":\"a\xe2\x80\xa8" "b\xc2\x85\x7f\",\"method\":\"ping\"}",
         R"({"jsonrpc":"2.0","id":"a\u2028b\u0085\u007f","result":{}})"},
        // Notifications, known or not, and responses get nothing; so does a blank line.
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", ""},
        {R"({"jsonrpc":"2.0","method":"no/such/thing"})", ""},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"type","arguments":{"text":"x"}}})", ""},
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", ""},
        {R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found"}})", ""},
        {R"({"method":"notifications/initialized"})", ""},
        {R"({"jsonrpc":"1.0","method":"notifications/initialized"})", ""},
        {R"({"jsonrpc":"2.0","method":5})", ""},
        {"   ", ""},
        {"\r", ""},
        {" \t\r", ""},
        // Batches are refused outside the one version that takes them.
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: protocol version 2025-11-25 takes no batches"}})"},
    };
    // The cases run in order in one session, so none of them may change how a later one is
    // answered.
    for (const auto& c : cases) EXPECT_EQ(send(c.line), c.response) << c.line;
    // A notification types nothing: the tools/call notification above did no work.
    EXPECT_TRUE(sim::desktop().posted.empty());
}

// Each initialize replaces the version agreed before, so a single session can go through all of
// them. A version the server does not know is no error: it offers its newest one instead, and the
// batch reply afterwards proves that the session really uses what was announced.
TEST_F(McpTest, InitializeAgreesOnAVersionAndTheAgreedVersionDecidesBatches)
{
    struct Case {
        const char* asked;
        const char* agreed;
    };
    // The four known versions come back unchanged, while 2099-01-01 and the empty string both lead
    // to 2025-11-25.
    for (const Case& c : {Case{"2025-11-25", "2025-11-25"}, Case{"2025-06-18", "2025-06-18"}, Case{"2025-03-26", "2025-03-26"},
                          Case{"2024-11-05", "2024-11-05"}, Case{"2099-01-01", "2025-11-25"}, Case{"", "2025-11-25"}}) {
        const std::string response = send(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")") +
                                          c.asked + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
        auto result = parse(response)["result"];
        // These views point into the fixture's document. They stay usable through the batch check
        // because send does not parse with that parser.
        std::string_view agreed, name;
        ASSERT_EQ(result["protocolVersion"].get_string().get(agreed), simdjson::SUCCESS) << response;
        EXPECT_EQ(agreed, c.agreed);
        EXPECT_EQ(result["serverInfo"]["name"].get_string().get(name), simdjson::SUCCESS);
        EXPECT_TRUE(result["capabilities"]["tools"].is_object()) << response;
        // Batches came with 2025-03-26 and went with the version after it.
        const std::string batch = send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])");
        // Decided by the agreed version and not the requested one, so that an unknown request is
        // held to the rules of the version it was given.
        if (std::string_view(c.agreed) == "2025-03-26")
            EXPECT_EQ(batch, R"([{"jsonrpc":"2.0","id":1,"result":{}}])");
        else
            EXPECT_EQ(batch, std::string(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: protocol version )") +
                                 c.agreed + R"( takes no batches"}})");
    }
    // Falling back to the newest version is for strings alone; a request without any version is
    // refused with invalid params.
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"),
              R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: protocolVersion must be a string"}})");

    // The loop above ended on the newest version, which refuses batches, so the one version that
    // takes them has to be agreed on again.
    initialize("2025-03-26");
    // Four messages give three answers, in the order they were sent: the notification adds
    // nothing, the unknown method fails by itself with its id "b", and the bare 5 is answered with
    // a null id. One bad member does not spoil the others.
    EXPECT_EQ(send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},)"
                   R"({"jsonrpc":"2.0","id":"b","method":"nope"},5])"),
              R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":"b","error":{"code":-32601,"message":"Method not found: nope"}},)"
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a message is a JSON object"}}])");
    // When no member calls for an answer, nothing at all is written, not an empty array.
    EXPECT_EQ(send(R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])"), "");
    // An empty batch is a fault of the message as a whole, so the error is a single object and not
    // an array holding one.
    EXPECT_EQ(send("[]"), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: empty batch"}})");
    // The refusal comes inside the array, as the answer to that member, because the batch itself
    // is well formed.
    EXPECT_EQ(send(R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}}])"),
              R"([{"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: initialize must not be part of a batch"}}])");
}

// The same problem has two shapes. From 2025-11-25 on it is an ordinary result with isError set
// and the problem as its text; before that it is a JSON-RPC error with code -32602 and "Invalid
// params: " in front of the same text.
TEST_F(McpTest, BadArgumentsAreAToolErrorFromTheNewestVersionOnAndInvalidParamsBefore)
{
    initialize("2025-11-25");
    // Four bytes a pixel, all of one value. Starting the product with size_t keeps it in that
    // type. Zoom needs a picture to cut from when the accepted limits are tried below.
    sim::desktop().screenPicture = {1920, 1080, std::vector<uint8_t>(size_t{1920} * 1080 * 4, 0x80)};
    // Coordinates are pixels of the default screenshot: 1280 x 720.
    struct Case {
        const char* tool;
        const char* arguments;
        // Left empty for the calls that are expected to succeed, where it is not compared.
        const char* problem;
    };
    // Valid positions run from 0 up to but not including the picture's size, so 1279.5 passes as a
    // column and 1280 does not. A zoom may use what is left beside its origin: from x 1000 that is
    // 1280 - 1000 = 280 wide, from y 700 it is 20 high. A number out of range is repeated in the
    // message ("not 4"), while a value of the wrong type, such as the string "2", is not.
    const Case cases[] = {
        // Names the schema does not list.
        {"click", R"({"x":10,"y":10,"buton":"right"})", "click: unknown argument buton (did you mean button?)"},
        {"screenshot", R"({"x":0,"y":0,"w":200,"h":200})", "screenshot: unknown argument x (it takes screen, max_width)"},
        {"cursor_position", R"({"verbose":true})", "cursor_position: unknown argument verbose (it takes no arguments)"},
        // Wrong types, null included.
        {"click", R"({"x":"left","y":3})", "click: x must be a number"},
        {"click", R"({"x":null,"y":3})", "click: x must be a number"},
        {"click", R"({"x":1,"y":2,"count":"2"})", "click: count must be a whole number from 1 to 3"},
        {"click", R"({"x":1,"y":2,"modifiers":["shift"]})", "click: modifiers must be a string"},
        {"type", "{}", "type: missing argument: text"},
        {"scroll", R"({"x":1,"y":2,"direction":"sideways"})", R"(scroll: direction must be one of up, down, left, right, not "sideways")"},
        // Outside the screenshot, at each edge.
        {"mouse_move", R"({"x":-50,"y":5})", "mouse_move: x is outside the latest screenshot: a pixel column must be at least 0 and less than 1280, not -50"},
        {"mouse_move", R"({"x":5,"y":5000})", "mouse_move: y is outside the latest screenshot: a pixel row must be at least 0 and less than 720, not 5000"},
        {"click", R"({"x":1280,"y":5})", "click: x is outside the latest screenshot: a pixel column must be at least 0 and less than 1280, not 1280"},
        {"click", R"({"x":5,"y":720})", "click: y is outside the latest screenshot: a pixel row must be at least 0 and less than 720, not 720"},
        {"click", R"({"x":1e308,"y":5})", "click: x is outside the latest screenshot: a pixel column must be at least 0 and less than 1280, not 1e+308"},
        {"drag", R"({"x":1,"y":1,"to_x":1,"to_y":-0.5})", "drag: to_y is outside the latest screenshot: a pixel row must be at least 0 and less than 720, not -0.5"},
        {"mouse_down", R"({"x":5})", "mouse_down: x and y go together: give both or neither"},
        // Counts out of range or not whole.
        {"click", R"({"x":1,"y":2,"count":0})", "click: count must be a whole number from 1 to 3, not 0"},
        {"click", R"({"x":1,"y":2,"count":4})", "click: count must be a whole number from 1 to 3, not 4"},
        {"click", R"({"x":1,"y":2,"count":2.5})", "click: count must be a whole number from 1 to 3, not 2.5"},
        {"scroll", R"({"x":1,"y":2,"direction":"up","amount":0})", "scroll: amount must be a whole number from 1 to 100, not 0"},
        {"scroll", R"({"x":1,"y":2,"direction":"up","amount":101})", "scroll: amount must be a whole number from 1 to 100, not 101"},
        {"scroll", R"({"x":1,"y":2,"direction":"up","amount":1.5})", "scroll: amount must be a whole number from 1 to 100, not 1.5"},
        {"wait", R"({"duration":-1})", "wait: duration must be a whole number from 0 to 60000, not -1"},
        {"hold_key", R"({"keys":"shift","duration":60001})", "hold_key: duration must be a whole number from 0 to 60000, not 60001"},
        {"key", R"({"keys":"a","repeat":0})", "key: repeat must be a whole number from 1 to 100, not 0"},
        {"settle", R"({"quiet":500,"timeout":400})", "settle: quiet must not be longer than timeout (400 ms)"},
        // Key names that cannot be.
        {"key", R"({"keys":"ctrl+"})", R"(key: keys has an empty key name in "ctrl+" (a + with no key after it))"},
        {"key", R"({"keys":"+a"})", R"(key: keys has an empty key name in "+a" (a + with no key before it))"},
        {"key", R"({"keys":"  "})", "key: keys names no key"},
        {"hold_key", R"({"keys":"a b","duration":10})", R"(hold_key: keys must be one combination, such as "shift" or "ctrl+a", not "a b")"},
        {"click", R"({"x":1,"y":2,"modifiers":"ctrl+"})", R"(click: modifiers has an empty key name in "ctrl+")"},
        {"scroll", R"({"x":1,"y":2,"direction":"up","modifiers":"hyper"})", "scroll: modifiers: hyper is no modifier (they are shift, ctrl, alt, super)"},
        // A zoomed region inside the screenshot, not empty.
        {"zoom", R"({"x":10,"y":10,"w":0,"h":10})", "zoom: w must be more than 0 and at most 1270 (the latest screenshot is 1280 pixels wide), not 0"},
        {"zoom", R"({"x":1000,"y":10,"w":281,"h":10})", "zoom: w must be more than 0 and at most 280 (the latest screenshot is 1280 pixels wide), not 281"},
        {"zoom", R"({"x":0,"y":700,"w":10,"h":20.5})", "zoom: h must be more than 0 and at most 20 (the latest screenshot is 720 pixels high), not 20.5"},
    };
    for (const auto& c : cases) {
        const auto [text, error] = toolText(call(c.tool, c.arguments));
        // Checked apart from the text, since a tool that reported the problem but left the flag
        // unset would look like a success to the client.
        EXPECT_TRUE(error) << c.tool << " " << c.arguments;
        EXPECT_EQ(text, c.problem) << c.arguments;
    }
    // One check after the loop is enough, because no case is allowed to post anything. It has to
    // come before the accepted calls below, which do move, click and scroll.
    EXPECT_TRUE(sim::desktop().posted.empty()) << "a refused call does nothing";

    // The limits themselves are taken.
    for (const Case& c : {Case{"click", R"({"x":1279,"y":719,"count":3})", ""}, Case{"click", R"({"x":0,"y":0,"count":1})", ""},
                          Case{"scroll", R"({"x":1279.5,"y":0,"direction":"up","amount":100})", ""},
                          Case{"scroll", R"({"x":0,"y":0,"direction":"up","amount":1})", ""},
                          Case{"click", R"({"x":1,"y":2,"count":2.0})", ""}, Case{"zoom", R"({"x":1000,"y":0,"w":280,"h":720})", ""}}) {
        // A count written as 2.0 is whole by its value and accepted. The zoom from x 1000 with
        // width 280 ends exactly at the right edge, and its height of 720 covers the full picture.
        const auto [text, error] = toolText(call(c.tool, c.arguments));
        EXPECT_FALSE(error) << c.arguments << ": " << text;
    }

    // An older version agreed on in the same session changes the shape of the error at once, with
    // the wording after the prefix unchanged.
    initialize("2025-06-18");
    EXPECT_EQ(call("click", R"({"x":1,"y":2,"count":4})"),
              R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: click: count must be a whole number from 1 to 3, not 4"}})");
    EXPECT_EQ(call("click", R"({"x":1,"y":2,"buton":"right"})"),
              R"J({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Invalid params: click: unknown argument buton (did you mean button?)"}})J");
}

// Walks the advertised list and calls each tool twice, once without arguments and once with an
// unknown one, so that the list, the schemas and the code behind them cannot drift apart.
TEST_F(McpTest, EveryToolIsListedWithAnObjectSchemaWhoseRequiredArgumentsExist)
{
    const std::string response = send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
    simdjson::dom::array tools;
    // The array points into the fixture's document for the whole loop, so nothing inside it may
    // use parse or toolText. It is an assertion because the loop has nothing to walk when this
    // fails.
    ASSERT_EQ(parse(response)["result"]["tools"].get_array().get(tools), simdjson::SUCCESS) << response;
    std::set<std::string> names, readOnly;
    for (auto tool : tools) {
        std::string_view name, description, type;
        ASSERT_EQ(tool["name"].get_string().get(name), simdjson::SUCCESS);
        // Stored as a copy, so the set does not depend on the parsed document.
        names.insert(std::string(name));
        EXPECT_EQ(tool["description"].get_string().get(description), simdjson::SUCCESS) << name;
        EXPECT_EQ(tool["inputSchema"]["type"].get_string().get(type), simdjson::SUCCESS) << name;
        EXPECT_EQ(type, "object") << name;
        simdjson::dom::object properties;
        ASSERT_EQ(tool["inputSchema"]["properties"].get_object().get(properties), simdjson::SUCCESS) << name;
        simdjson::dom::array required;
        // The get call returns zero on success, so the branch is taken when the list is there. A
        // tool without required arguments may leave it out.
        if (!tool["inputSchema"]["required"].get_array().get(required)) {
            // A required name missing from the properties would ask the client for an argument
            // that the schema never describes.
            for (auto key : required) EXPECT_FALSE(properties[std::string_view(key.get_string())].error()) << name;
        }
        bool hint = false;
        // Counts as read-only only when the hint is present and true; a tool without annotations
        // is treated as one that changes things.
        if (!tool["annotations"]["readOnlyHint"].get_bool().get(hint) && hint) readOnly.insert(std::string(name));
        // Every tool answers, if only with a tool error: none is listed but unknown.
        const std::string result = call(std::string(name), "{}");
        simdjson::dom::parser own;  // the list's document stays alive
        simdjson::dom::element answer;
        ASSERT_EQ(own.parse(result).get(answer), simdjson::SUCCESS) << result;
        // Either shape will do, since several tools cannot work without arguments: type, for one,
        // needs its text. What matters is that there is an answer from a tool.
        EXPECT_TRUE(answer["result"].is_object() || answer["error"]["message"].is_string()) << result;
        EXPECT_EQ(result.find("unknown tool"), std::string::npos) << result;
        // Every tool refuses an argument its schema does not list, doing nothing.
        sim::desktop().posted.clear();
        // The unknown name is reported ahead of a missing one: type lacks its required text here
        // as well, yet it must complain about bogus.
        const std::string refusal = call(std::string(name), R"({"bogus":1})");
        // Searches the raw reply instead of parsing it, which leaves both documents in use
        // untouched.
        EXPECT_NE(refusal.find(R"("text":")" + std::string(name) + ": unknown argument bogus"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(R"("isError":true)"), std::string::npos) << refusal;
        EXPECT_TRUE(sim::desktop().posted.empty()) << name;
        // A tool that returns structured content declares its shape.
        if (answer["result"]["structuredContent"].is_object()) {
            std::string_view outputType;
            // Looks at the result of the call without arguments, whose document is still alive in
            // the loop's own parser. A tool that only failed there has no structured content to
            // compare.
            EXPECT_EQ(tool["outputSchema"]["type"].get_string().get(outputType), simdjson::SUCCESS) << name;
            EXPECT_EQ(outputType, "object") << name;
        }
    }
    // The complete set, so a tool that is added, removed or renamed has to be changed here too.
    EXPECT_EQ(names, (std::set<std::string>{"screenshot", "zoom", "mouse_move", "click", "mouse_down", "mouse_up", "drag", "scroll", "type",
                                            "key", "hold_key", "wait", "cursor_position", "list_windows", "activate_window",
                                            "capture_window", "settle", "clipboard_read", "clipboard_write", "element_tree",
                                            "find_elements", "act_on_element", "wait_for_element"}));
    // Waiting and taking pictures count as reading, since they leave the desktop as it is. Clients
    // may rely on the hint to run such tools without asking the user.
    for (const char* name : {"screenshot", "zoom", "cursor_position", "list_windows", "capture_window", "wait", "element_tree",
                             "find_elements", "wait_for_element"})
        EXPECT_TRUE(readOnly.contains(name)) << name;
    for (const char* name : {"click", "drag", "type", "key", "mouse_move", "mouse_down", "mouse_up", "hold_key", "act_on_element"})
        EXPECT_FALSE(readOnly.contains(name)) << name;
}

// Checks the conversion functions directly, without a server call: pixel to point, the way back,
// and which picture applies when none was taken.
TEST_F(McpTest, ScreenshotPixelsMapToDesktopPointsAndBack)
{
    struct Case {
        // Made of the rectangle the picture shows, in desktop points, followed by the picture's
        // width and height in pixels.
        mcp::ImageFrame image;
        double px, py;
        platform::Point point;
    };
    // A point is the rectangle's origin plus the pixel times the points per pixel of that axis. On
    // the second screen, pixel 320,72 gives 1920 + 320 x 2 = 2560 and -144 + 72 x 2 = 0. With 1000
    // x 563, row 563 gives exactly 1080, the far edge, so the function itself does not enforce the
    // range that the tools do.
    const Case cases[] = {
        {{{0, 0, 1920, 1080}, 1280, 720}, 0, 0, {0, 0}},
        {{{0, 0, 1920, 1080}, 1280, 720}, 640, 360, {960, 540}},
        {{{0, 0, 1920, 1080}, 1280, 720}, 1279, 719, {1918.5, 1078.5}},
        // A second screen right of the primary one and higher up: negative y.
        {{{1920, -144, 1280, 1224}, 640, 612}, 320, 72, {2560, 0}},
        // A region screenshot that was not scaled.
        {{{100, 200, 300, 150}, 300, 150}, 10, 20, {110, 220}},
        // Each axis its own scale: 1920 x 1080 shown at 1000 x 563.
        {{{0, 0, 1920, 1080}, 1000, 563}, 500, 563, {960, 1080}},
        {{{0, 0, 1920, 1080}, 1000, 563}, 1000, 0, {1920, 0}},
    };
    for (const auto& c : cases) {
        const platform::Point point = mcp::pixelToPoint(c.image, c.px, c.py);
        EXPECT_DOUBLE_EQ(point.x, c.point.x) << c.px;
        EXPECT_DOUBLE_EQ(point.y, c.point.y) << c.py;
        // The way back is exact here because the cases start from whole pixels, so the rounding in
        // it has nothing to change.
        const platform::Point back = mcp::pointToPixel(c.image, point);
        EXPECT_DOUBLE_EQ(back.x, c.px);
        EXPECT_DOUBLE_EQ(back.y, c.py);
    }

    // Points back to pixels are rounded to the nearest, per axis.
    const struct {
        mcp::ImageFrame image;
        // Each expected pixel follows from point times pixels over points: 540 x 563 / 1080 =
        // 281.5, and the half goes up to 282. At the far corner, 1919 gives 999.48 and 1079 gives
        // 562.48, which round down and so stay inside the picture. Points 1 and 2 share pixel 1,
        // so this direction loses detail.
        platform::Point point, pixel;
    } back[] = {
        {{{0, 0, 1920, 1080}, 1280, 720}, {1, 1}, {1, 1}},            // 0.67 pixels
        {{{0, 0, 1920, 1080}, 1280, 720}, {2, 2}, {1, 1}},            // 1.33 pixels
        {{{0, 0, 1920, 1080}, 1000, 563}, {960, 540}, {500, 282}},    // 281.5 down, 281.25 at the width's scale
        {{{0, 0, 1920, 1080}, 1000, 563}, {1919, 1079}, {999, 562}},
    };
    for (const auto& c : back) {
        const platform::Point pixel = mcp::pointToPixel(c.image, c.point);
        EXPECT_EQ(std::make_pair(pixel.x, pixel.y), std::make_pair(c.pixel.x, c.pixel.y)) << c.point.x << "," << c.point.y;
    }

    // Before any screenshot: the primary screen at the default width, never enlarged.
    auto image = mcp::defaultImageFrame();
    // The result is empty when there is no screen, so it is checked before it is used.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(image->height, 720);
    EXPECT_DOUBLE_EQ(image->frame.width, 1920);
    // The first screen counts as the primary one, although the second is larger. At 1024 points it
    // is narrower than the default 1280, so the picture keeps 1024 x 768. No screenshot has been
    // remembered yet, so the current frame follows the screens as they are now.
    sim::desktop().screens = {{{0, 0, 1024, 768}, {0, 0, 1024, 768}}, {{1024, -312, 1920, 1080}, {1024, -312, 1920, 1080}}};
    image = mcp::currentImageFrame();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1024);
    EXPECT_EQ(image->height, 768);
    sim::desktop().screens.clear();
    // With neither a screenshot nor a screen there is nothing that pixels could refer to, and no
    // frame is made up.
    EXPECT_FALSE(mcp::currentImageFrame());

    // A remembered screenshot takes precedence over the default and does not ask for the screens,
    // which are still gone at this point.
    mcp::rememberScreenshot({{1024, 0, 1920, 1080}, 960, 540});
    EXPECT_EQ(mcp::currentImageFrame()->width, 960);
}

// Follows one session through several screenshots of different screens and sizes. Each successful
// one changes what the next call's coordinates mean, so these steps cannot be reordered.
TEST_F(McpTest, ToolCoordinatesArePixelsOfTheLatestScreenshotOfAnyScreen)
{
    initialize("2025-11-25");
    // The primary screen, and a 1280 x 1024 screen right of it whose top is 144 points higher.
    auto& d = sim::desktop();
    d.screens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}, {{1920, -144, 1280, 1024}, {1920, -144, 1280, 1024}, 1}};
    // The picture spans both screens: 1920 + 1280 = 3200 points across, and from -144 down to
    // 1080, which is 1224 high.
    d.screenPicture = {3200, 1224, std::vector<uint8_t>(size_t{3200} * 1224 * 4, 0x80)};
    // The picture starts at the top of the higher screen, so its first row belongs to y -144 and
    // not to 0.
    d.screenPictureOrigin = {0, -144};
    // Reads the desktop through a reference, so each call gives the position at that moment.
    const auto pointer = [&] { return std::make_pair(d.pointer.x, d.pointer.y); };

    // Before any screenshot: pixels of the default one, the primary screen 1280 wide.
    EXPECT_FALSE(toolText(call("click", R"({"x":640,"y":360})")).second);
    // 640 x 1.5 and 360 x 1.5, the middle of the primary screen.
    EXPECT_EQ(pointer(), std::make_pair(960.0, 540.0));

    // At 480 pixels for 1920 points a pixel is 4 points, and the height follows as 1080 / 4 = 270.
    // The comparison stops after 37 characters, just before the plural s, and leaves the rest of
    // the message open.
    EXPECT_EQ(toolText(call("screenshot", R"({"max_width":480})")).first.substr(0, 37), "Screenshot of screen 0: 480x270 pixel");
    EXPECT_FALSE(toolText(call("mouse_move", R"({"x":240,"y":135})")).second);
    // The same point as before from other pixels, 240 x 4 and 135 x 4: the new screenshot has
    // replaced the default scale.
    EXPECT_EQ(pointer(), std::make_pair(960.0, 540.0));

    const auto [about, failed] = toolText(call("screenshot", R"({"screen":1,"max_width":640})"));
    ASSERT_FALSE(failed) << about;
    // 1280 points shown at 640 pixels make 2 points a pixel, so the 1024 points of height become
    // 512 pixels.
    EXPECT_NE(about.find("640x512 pixels showing desktop points 1920,-144 to 3200,880 (scale 2 points per pixel)"), std::string::npos) << about;
    EXPECT_FALSE(toolText(call("mouse_move", R"({"x":320,"y":256})")).second);
    // The screen's origin is added after scaling: 1920 + 320 x 2 = 2560 and -144 + 256 x 2 = 368.
    EXPECT_EQ(pointer(), std::make_pair(2560.0, 368.0));
    // The inverse of the move before it: the pointer is given in pixels of the latest screenshot,
    // next to the desktop point it stands for.
    EXPECT_EQ(toolText(call("cursor_position", "{}")).first, R"({"x":320,"y":256,"point":{"x":2560,"y":368},"inScreenshot":true})");

    d.posted.clear();
    EXPECT_FALSE(toolText(call("scroll", R"({"x":0,"y":0,"direction":"down","amount":2})")).second);
    // Pixel 0,0 is the top left corner of the screen shown, not of the desktop. The scroll puts
    // the pointer there before it turns the wheel.
    EXPECT_EQ(pointer(), std::make_pair(1920.0, -144.0));
    ASSERT_FALSE(d.posted.empty());
    EXPECT_EQ(d.posted.back().kind, sim::InputEvent::Kind::wheel);
    EXPECT_EQ(d.posted.back().vertical, -240) << "two notches of 120 units, down";

    // A screenshot that fails leaves the mapping of the one before.
    d.screenPicture = {};
    // An empty picture makes the capture fail. The new frame may be remembered only after success,
    // or the coordinates would refer to a picture the client never received.
    EXPECT_TRUE(toolText(call("screenshot", "{}")).second);
    EXPECT_FALSE(toolText(call("mouse_move", R"({"x":0,"y":511})")).second);
    // Still the second screen at 2 points a pixel: -144 + 511 x 2 = 878. Under the primary
    // screen's default, the pointer would have gone to 0 across.
    EXPECT_EQ(pointer(), std::make_pair(1920.0, 878.0));

    // A screen whose two axes scale differently says so.
    d.screens = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1}};
    // Screens, picture and origin are replaced together, since they have to describe the same
    // area.
    d.screenPicture = {1920, 1080, std::vector<uint8_t>(size_t{1920} * 1080 * 4, 0x80)};
    d.screenPictureOrigin = {0, 0};
    // 1080 / 1.92 is 562.5, and the picture gets 562 whole rows, so the vertical scale becomes
    // 1080 / 562 = 1.92171 while the horizontal one stays 1.92.
    const std::string uneven = toolText(call("screenshot", R"({"max_width":1000})")).first;
    EXPECT_NE(uneven.find("1000x562 pixels showing desktop points 0,0 to 1920,1080 (scale 1.92 points per pixel across, 1.92171 down)"),
              std::string::npos) << uneven;
    EXPECT_FALSE(toolText(call("mouse_move", R"({"x":500,"y":281})")).second);
    EXPECT_EQ(pointer(), std::make_pair(960.0, 540.0)) << "281 pixels of 1080 / 562 points each";

    // The wheel turns the way named, by the notches asked for.
    const struct {
        const char* direction;
        int64_t amount;
        // Up and left are the positive directions, so left 1 gives 120 and right 3 gives -360.
        int64_t vertical, horizontal;  // in the controller's units, 120 a notch
        const char* said;
    } wheel[] = {
        {"up", 1, 120, 0, "scrolled up 1 notch"},
        {"down", 2, -240, 0, "scrolled down 2 notches"},
        {"left", 1, 0, 120, "scrolled left 1 notch"},
        {"right", 3, 0, -360, "scrolled right 3 notches"},
    };
    for (const auto& c : wheel) {
        // Cleared for each direction, so that the last event looked at below belongs to this call.
        d.posted.clear();
        const std::string said = toolText(call("scroll", R"({"x":10,"y":10,"direction":")" + std::string(c.direction) +
                                                             R"(","amount":)" + std::to_string(c.amount) + "}")).first;
        // Only the start is compared, because the message goes on after the part given here. The
        // cases cover both the singular and the plural.
        EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said) << said;
        ASSERT_FALSE(d.posted.empty());
        EXPECT_EQ(d.posted.back().kind, sim::InputEvent::Kind::wheel);
        EXPECT_EQ(std::make_pair(d.posted.back().vertical, d.posted.back().horizontal), std::make_pair(c.vertical, c.horizontal))
            << c.direction;
    }
}

// Covers the clean-up when a call breaks off after its first press, then the normal order of a
// complete drag for comparison.
TEST_F(McpTest, AToolThatFailsHalfWayReleasesWhatItPressed)
{
    initialize("2025-11-25");
    auto& d = sim::desktop();
    // The display goes away once the scroll has pressed its modifier.
    d.afterPost = [&](const sim::InputEvent& event) {
        // Reacts to a key press alone, so the desktop is lost after shift went down and before the
        // wheel turns. The release that follows is still recorded, which the checks below depend
        // on.
        if (event.kind == sim::InputEvent::Kind::key && event.down) d.unavailable = "no X display";
    };
    const auto [reason, failed] = toolText(call("scroll", R"({"x":10,"y":10,"direction":"down","modifiers":"shift"})"));
    EXPECT_TRUE(failed) << reason;
    // The controller's own record has to be empty as well; a modifier left in it would be added to
    // later clicks.
    EXPECT_EQ(input::state().modifiers, platform::Modifiers{});
    ASSERT_FALSE(d.posted.empty());
    EXPECT_EQ(d.posted.back().kind, sim::InputEvent::Kind::key);
    EXPECT_FALSE(d.posted.back().down) << "the press was followed by its release";

    // The same drag on a desktop that stays: pressed at the start, moved in steps, released at
    // the end.
    d.afterPost = nullptr;
    // The hook has been removed and the desktop is made available again before the drag, and the
    // old events are cleared so that the letters below describe the drag alone.
    d.unavailable.reset();
    d.posted.clear();
    EXPECT_FALSE(toolText(call("drag", R"({"x":10,"y":10,"to_x":100,"to_y":100})")).second);
    // Per pointer event: 'm' a plain move, 'd' a move dragging the left button, 'p'/'r' its press and release.
    std::string types;
    for (const auto& event : d.posted) {
        // The held buttons recorded with the event tell a drag from a plain move, although both
        // are of the same kind.
        if (event.kind == sim::InputEvent::Kind::move) types += event.held.left ? 'd' : 'm';
        if (event.kind == sim::InputEvent::Kind::button) types += event.down ? 'p' : 'r';
    }
    // The smallest run accepted is m, p, d, d, r: at least two steps on the way, since a jump from
    // start to end is not a drag in steps. It is an assertion because the checks below index into
    // the string.
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types[1], 'p');
    // All but three events are drags, the three being the move to the start, the press and the
    // release. A plain move in between would mean that the button had come up too early.
    EXPECT_EQ(std::count(types.begin(), types.end(), 'd'), static_cast<long>(types.size()) - 3);
    EXPECT_EQ(types.back(), 'r');
    // 100 pixels x 1.5 points.
    EXPECT_EQ(std::make_pair(d.pointer.x, d.pointer.y), std::make_pair(150.0, 150.0));
}

// Runs tools whose waits would last up to 60000 ms of simulated time, cancels each about a second
// in, and checks that it ends soon and leaves nothing pressed.
TEST_F(McpTest, ACancelledToolStopsWaitingAndReleasesWhatItPressed)
{
    initialize("2025-11-25");
    auto& d = sim::desktop();
    struct Case {
        const char* tool;
        const char* arguments;
    };
    for (const Case& c : {Case{"wait", R"({"duration":60000})"}, Case{"hold_key", R"({"keys":"shift+a","duration":60000})"},
                          Case{"drag", R"({"x":10,"y":10,"to_x":1000,"to_y":600,"button":"right","modifiers":"ctrl","duration":60000})"},
                          Case{"settle", R"({"until":"change","timeout":60000})"}}) {
        d.posted.clear();
        // The simulated clock runs on from case to case, so each one is measured from its own
        // start.
        const double start = d.uptime;
        // Cancelled from the front end a second into the wait.
        d.afterWait = bounded([&] {
            // Runs after each wait on the simulated clock, so the request arrives while the tool
            // is still in the middle of its work.
            if (d.uptime - start > 1) operations::requestCancel();
        });
        const auto [said, failed] = toolText(call(c.tool, c.arguments));
        // The hook refers to this iteration's start time and has to be replaced before that goes
        // out of scope. It is also removed before the request is cleared, since a further wait
        // would otherwise make the request anew.
        d.afterWait = bounded();
        operations::clearCancel();
        EXPECT_TRUE(failed) << c.tool;
        EXPECT_EQ(said, "cancelled") << c.tool;
        // Cancelled after one second, the tool has less than one more to notice, so its waits have
        // to be made in short pieces and not as one sleep of a minute.
        EXPECT_LT(d.uptime - start, 2) << c.tool << " stopped waiting";
        EXPECT_TRUE(input::state().heldButtons.empty()) << c.tool;
        EXPECT_EQ(input::state().modifiers, platform::Modifiers{}) << c.tool;
        // Every key and button pressed was released.
        std::map<std::string, int> down;
        for (const auto& event : d.posted) {
            // A press adds one and a release takes one away, for each key by name and code
            // together, so the release of a different key cannot cancel out a press.
            if (event.kind == sim::InputEvent::Kind::key || event.kind == sim::InputEvent::Kind::platformKey)
                down[event.name + "#" + std::to_string(event.code)] += event.down ? 1 : -1;
            // The drag in this list uses the right button, the only one that these cases press.
            if (event.kind == sim::InputEvent::Kind::button && event.button == platform::Button::right)
                down["right button"] += event.down ? 1 : -1;
        }
        for (const auto& [key, count] : down) EXPECT_EQ(count, 0) << c.tool << " left " << key << " held";
        // The desktop's own record of what is down is checked besides the controller's state, as
        // the two could disagree if a release was noted but never posted.
        EXPECT_TRUE(d.buttonsDown.empty() && d.keysDown.empty() && d.platformKeysDown.empty()) << c.tool;
    }
}

// The text of a failure is what the client has to act on, so each message is compared in full,
// including the tool it points to or the setting that is missing.
TEST_F(McpTest, FailuresSayWhatToDo)
{
    initialize("2025-11-25");
    windowtest::addWindow(7, 501, {10, 10, 400, 300});
    // A window id is accepted as a string and as a number, as this call and the next show. An id
    // that does not exist is an error of the tool, not of the protocol.
    EXPECT_EQ(toolText(call("activate_window", R"({"id":"123"})")),
              std::make_pair(std::string("no window 123 (closed or minimised? list_windows gives the open ones)"), true));
    EXPECT_EQ(toolText(call("capture_window", R"({"id":123})")).first,
              "no window 123 (closed or minimised? list_windows gives the open ones)");
    const auto [activated, failed] = toolText(call("activate_window", R"({"id":7})"));
    EXPECT_FALSE(failed) << activated;

    const char* saved = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv need not stay valid once the variable is removed.
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    sim::desktop().trusted = false;
    EXPECT_EQ(toolText(call("type", R"({"text":"secret"})")), std::make_pair(std::string("no X display: DISPLAY is unset"), true));
    // An empty window list without a display is reported as the missing display; an empty answer
    // would suggest that no windows are open.
    sim::desktop().windowList->clear();
    EXPECT_EQ(toolText(call("list_windows", "{}")).first, "no X display: DISPLAY is unset");
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    // If the variable was not set to begin with, it stays unset.
    if (saved) setenv("DISPLAY", display.c_str(), 1);
    EXPECT_TRUE(sim::desktop().posted.empty()) << "nothing is typed when there is no desktop";
}

// A move, button or wheel event the desktop did not take is a tool error, and nothing stays held.
TEST_F(McpTest, InputTheDesktopRefusesIsAFailure)
{
    initialize("2025-11-25");
    // From here on, the desktop creates no event, so each call below fails at its first input.
    sim::desktop().failEventCreation = true;
    for (const auto& [tool, arguments] : {std::pair{"mouse_down", "{}"}, std::pair{"mouse_up", "{}"},
                                          std::pair{"scroll", R"({"x":10,"y":10,"direction":"down","modifiers":"shift"})"},
                                          std::pair{"mouse_move", R"({"x":10,"y":10})"},
                                          std::pair{"click", R"({"x":10,"y":10,"modifiers":"shift"})"},
                                          std::pair{"drag", R"({"x":10,"y":10,"to_x":50,"to_y":50,"duration":0})"}}) {
        // All calls share one session, so anything that one of them left held would also show in
        // the checks of the next. Scroll and click ask for shift in addition, to cover the
        // modifier.
        const auto [said, failed] = toolText(call(tool, arguments));
        EXPECT_TRUE(failed) << tool << ": " << said;
        EXPECT_FALSE(said.empty()) << tool;
        EXPECT_TRUE(input::state().heldButtons.empty()) << tool;
        EXPECT_EQ(input::state().modifiers, platform::Modifiers{}) << tool;
    }
}

// activate_window brings back a minimised window that list_windows shows, or says why not.
TEST_F(McpTest, ActivateWindowUnminimises)
{
    initialize("2025-11-25");
    auto& d = sim::desktop();
    // Window 7 stays open as the competitor for the front place; windows 8 and 9 are minimised and
    // belong to applications 508 and 509.
    windowtest::addWindow(7, 501, {10, 10, 400, 300});
    for (uint32_t id : {8u, 9u}) {
        windowtest::addWindow(id, int32_t(500 + id), {20, 20, 400, 300});
        windowtest::minimiseWindow(id);
    }
    EXPECT_FALSE(toolText(call("activate_window", R"({"id":"8"})")).second);
    // The list is ordered from the front, so activating has to raise the window above number 7 and
    // not merely restore it.
    EXPECT_EQ(windows::listWindows().front().id, 8u);
    // Only the application of window 9 is changed, 500 + 9. The desktop then does not restore the
    // window, and the tool has to notice that instead of reporting success.
    d.applications[509].trusted = false;
    EXPECT_EQ(toolText(call("activate_window", R"({"id":"9"})")),
              std::make_pair(std::string("window 9 stayed minimized"), true));
}

// The hint is for the text of an unknown key error, so a wrong guess is worse than none, and the
// number of differences allowed depends on the length of the name.
TEST_F(McpTest, UnknownKeyNamesGetTheClosestKnownName)
{
    struct Case {
        const char* name;
        const char* hint;
    };
    // An empty hint has two causes: nothing is close enough, as for xyzzy, or the name is already
    // known, as for Return. Known names exist in several spellings, so Retrun leads to Return and
    // retrun to return. Pxge_Dxwn, with two wrong letters out of nine, still finds Page_Down.
    for (const Case& c : {Case{"Retrun", "Return"}, Case{"retrun", "return"}, Case{"Escpae", "Escape"}, Case{"ctlr", "ctrl"},
                          Case{"PageDown", "pagedown"}, Case{"Page_Dwon", "Page_Down"}, Case{"f13", "F13"}, Case{"Return", ""},
                          Case{"xyzzy", ""}, Case{"q", ""}, Case{"", ""},
                          // Two edits are too many in a short name, three in a long one.
                          Case{"Hxmx", ""}, Case{"Escxxx", ""}, Case{"Pxge_Dxwn", "Page_Down"}, Case{"Pxgx_Dxwn", ""}})
        EXPECT_EQ(mcp::closestKeyName(c.name), c.hint) << c.name;
}

// Named keys become key events, while a character such as ä is entered as text. The two are
// counted separately, so the cases show which way each was taken.
TEST_F(McpTest, KeysTakeSequencesRepeatsAnyCaseAndSingleCharacters)
{
    initialize("2025-11-25");
    auto& d = sim::desktop();
    struct Case {
        const char* arguments;
        const char* said;
        int presses;      // key-down events of keys
        std::string typed;
    };
    // Down Down repeated twice makes 2 x 2 = 4 presses, and Ctrl+C makes two, the modifier
    // included. Names are reported in lower case however they were given. A repeat covers the
    // whole sequence and applies to text as well: € three times types €€€ without a single key
    // press.
    const Case cases[] = {
        {R"({"keys":"Down Down","repeat":2})", "pressed down down, 2 times", 4, ""},
        {R"({"keys":"Ctrl+C"})", "pressed ctrl+c", 2, ""},
        {R"({"keys":"CTRL+SHIFT+t"})", "pressed ctrl+shift+t", 3, ""},
        {R"({"keys":"ENTER"})", "pressed enter", 1, ""},
        {R"({"keys":"ä"})", "pressed ä", 0, "ä"},
        {R"({"keys":"€","repeat":3})", "pressed €, 3 times", 0, "€€€"},
        {R"({"keys":"tab ä"})", "pressed tab ä", 1, "ä"},
    };
    for (const auto& c : cases) {
        d.posted.clear();
        const auto [said, failed] = toolText(call("key", c.arguments));
        EXPECT_FALSE(failed) << c.arguments << ": " << said;
        EXPECT_EQ(said, c.said);
        int presses = 0;
        std::string typed;
        for (const auto& event : d.posted) {
            // Releases are left out, so each press counts once. Both kinds of key event count,
            // because a key may arrive as either.
            if ((event.kind == sim::InputEvent::Kind::key || event.kind == sim::InputEvent::Kind::platformKey) && event.down) ++presses;
            // Joined over all events, so a character that was posted twice would show here as a
            // doubled one.
            typed += event.text;
        }
        EXPECT_EQ(presses, c.presses) << c.arguments;
        EXPECT_EQ(typed, c.typed) << c.arguments;
        EXPECT_EQ(input::state().modifiers, platform::Modifiers{}) << "nothing stays held after " << c.arguments;
    }

    // An unknown name anywhere in a sequence fails it before any key is pressed.
    d.posted.clear();
    // Down is valid and comes first, so it would already have been pressed if the names were
    // looked up one at a time while pressing.
    EXPECT_EQ(toolText(call("key", R"({"keys":"Down Retrun"})")), std::make_pair(std::string("unknown key: Retrun (did you mean Return?)"), true));
    EXPECT_TRUE(d.posted.empty());

    // Characters, not UTF-16 units, and the singular for one.
    for (const auto& [arguments, said] : {std::pair{R"({"text":"😀"})", "typed 1 character"}, std::pair{R"({"text":"héllo\n"})", "typed 6 characters"},
                                          std::pair{R"({"text":""})", "typed 0 characters"}})
        EXPECT_EQ(toolText(call("type", arguments)).first, said) << arguments;
    // The emoji takes two UTF-16 units and four bytes of UTF-8 but is a single character, and the
    // clipboard tool has to count it the way type does.
    EXPECT_EQ(toolText(call("clipboard_write", R"({"text":"😀"})")).first, "put 1 character on the clipboard");
}

// First modifiers that last for a single call, then a mouse button that is meant to stay down from
// one call to the next.
TEST_F(McpTest, ModifiersAreHeldForTheActionAlone)
{
    initialize("2025-11-25");
    auto& d = sim::desktop();
    // The spellings Shift, ctrl and Control in the calls below all have to come down to this one
    // set, and the reply always names it as shift+ctrl.
    const auto shiftCtrl = platform::Modifiers::of({platform::Modifier::shift, platform::Modifier::control});
    for (const char* tool : {"click", "scroll"}) {
        d.posted.clear();
        const std::string arguments = std::string(tool) == "click" ? R"({"x":10,"y":10,"modifiers":"Shift+ctrl"})"
                                                                   : R"({"x":10,"y":10,"direction":"down","modifiers":"shift+Control"})";
        const auto [said, failed] = toolText(call(tool, arguments));
        EXPECT_FALSE(failed) << said;
        EXPECT_NE(said.find("with shift+ctrl held"), std::string::npos) << said;
        bool acted = false;
        for (const auto& event : d.posted) {
            // The wheel turn or the button press is where modifiers take effect. Moves and
            // releases are passed over.
            const bool action = event.kind == sim::InputEvent::Kind::wheel ||
                                (event.kind == sim::InputEvent::Kind::button && event.down);
            if (!action) continue;
            acted = true;
            EXPECT_EQ(event.modifiers, shiftCtrl) << tool;
        }
        // Without this, a tool that posted no action at all would pass, since the comparison in
        // the loop would never run.
        EXPECT_TRUE(acted) << tool;
        EXPECT_EQ(input::state().modifiers, platform::Modifiers{}) << tool << " released its modifiers";
    }

    // A modifier the controller holds already stays held.
    EXPECT_FALSE(toolText(call("mouse_down", R"({"x":5,"y":5})")).second);
    // No button was named, so the left one is used, and it is still held after the call has
    // returned, unlike the modifiers above.
    EXPECT_EQ(input::state().heldButtons, (std::set<std::string>{"left"}));
    EXPECT_FALSE(toolText(call("mouse_move", R"({"x":50,"y":50})")).second);
    EXPECT_EQ(d.posted.back().kind, sim::InputEvent::Kind::move);
    // The move carries the held button, which makes a drag out of three separate calls.
    EXPECT_TRUE(d.posted.back().held.left);
    EXPECT_FALSE(toolText(call("mouse_up", "{}")).second);
    EXPECT_TRUE(input::state().heldButtons.empty());
    EXPECT_EQ(d.posted.back().kind, sim::InputEvent::Kind::button);
    EXPECT_FALSE(d.posted.back().down);
    // The release names no position and happens where the pointer is: 50 x 1.5 = 75.
    EXPECT_EQ(std::make_pair(d.pointer.x, d.pointer.y), std::make_pair(75.0, 75.0));
}

// The element tools show a window's controls one a line, with rectangles in screenshot pixels
// (1.5 points each here), and take the references they show; no password's value is shown.
TEST_F(McpTest, ElementToolsShowAnOutlineAndTakeItsReferences)
{
    initialize("2025-11-25");
    auto& model = sim::elementModel();
    windowtest::addWindow(7, 501, {60, 90, 600, 450});
    // The title contains quotation marks, so the outline has to escape them to keep each element's
    // name readable.
    model.trees[7] = sim::sampleTree(7, {60, 90, 600, 450}, "Sign \"in\"");
    // The window's 60,90 600x450 points appear as 40,60 400x300 pixels, each divided by 1.5. A
    // reference joins the window id and a number, and the numbers may have gaps: w7.8 follows
    // w7.4. An empty value is shown as "", while the password field shows no value at all, only
    // its mark.
    EXPECT_EQ(toolText(call("element_tree", R"({"id":7})")),
              std::make_pair(std::string(R"(Elements of window 7 "title", rectangles (x,y wxh) in pixels of the latest screenshot:
[w7.0] window "Sign \"in\"" (40,60 400x300)
  [w7.1] text field "Name" value="" (47,80 133x16) actions: focus,setValue
  [w7.2] text field "Password" (47,100 133x16) {password} actions: focus,setValue
  [w7.3] check box "Remember me" (47,120 133x13) actions: press,toggle,focus
  [w7.4] combo box "Size" value="Small" (47,140 80x16) {collapsed} actions: press,expand,focus
  [w7.8] group (47,207 133x20)
    [w7.9] button "OK" (47,207 60x20) actions: press,focus
    [w7.10] button "Cancel" (113,207 60x20) actions: press,focus)"), false));
    // A depth of 0 gives the referenced element alone. Its two buttons are left out, so the last
    // line says that the outline is incomplete; otherwise the group would look empty.
    EXPECT_EQ(toolText(call("element_tree", R"({"id":"7","ref":"w7.8","depth":0})")).first,
              "Elements of window 7 \"title\", rectangles (x,y wxh) in pixels of the latest screenshot:\n"
              "[w7.8] group (47,207 133x20)\n"
              "(incomplete: the depth or the time bound on reading left elements out)");
    // Role and name are matched without regard to case even with exact set: Button finds button,
    // and ok finds OK.
    EXPECT_EQ(toolText(call("find_elements", R"({"id":"7","role":"Button","name":"ok","exact":true})")).first,
              "1 element of window 7 match, rectangles (x,y wxh) in pixels of the latest screenshot:\n"
              "[w7.9] button \"OK\" (47,207 60x20) actions: press,focus");

    // Acting on the references shown: what the application holds changes, and the outline shows it.
    EXPECT_EQ(toolText(call("act_on_element", R"({"ref":"w7.1","action":"setValue","value":"Ada"})")),
              std::make_pair(std::string("setValue done on w7.1"), false));
    EXPECT_EQ(toolText(call("act_on_element", R"({"ref":"w7.3","action":"toggle"})")).first, "toggle done on w7.3");
    // Toggling reached the application: the box is now found by its state, and the state is part
    // of its line.
    EXPECT_EQ(toolText(call("find_elements", R"({"id":"7","states":["checked"]})")).first,
              "1 element of window 7 match, rectangles (x,y wxh) in pixels of the latest screenshot:\n"
              "[w7.3] check box \"Remember me\" (47,120 133x13) {checked} actions: press,toggle,focus");
    // Matches the value set above, again without regard to case, and answers with the element in
    // the same form as a search.
    EXPECT_EQ(toolText(call("wait_for_element", R"({"id":"7","text":"ada"})")).first,
              "found, rectangles (x,y wxh) in pixels of the latest screenshot:\n"
              "[w7.1] text field \"Name\" value=\"Ada\" (47,80 133x16) actions: focus,setValue");
    // What the application was asked to do, in order. Listing, searching and waiting add nothing
    // to it.
    EXPECT_EQ(model.performed, (std::vector<std::string>{"setValue w7.1", "toggle w7.3"}));

    // Failures say what to do.
    const struct {
        const char* tool;
        const char* arguments;
        // The complete message, which names the valid choices where there are some, such as the
        // actions that the element really offers.
        const char* said;
    } failures[] = {
        {"act_on_element", R"({"ref":"w7.9","action":"toggle"})", "the element does not offer toggle; it offers press, focus"},
        {"act_on_element", R"({"ref":"w7.1","action":"setValue"})", "act_on_element: setValue needs value"},
        {"act_on_element", R"({"ref":"w7.1","action":"fly"})",
         R"(act_on_element: action must be one of press, focus, setValue, toggle, select, expand, collapse, scrollTo, showMenu, not "fly")"},
        {"find_elements", R"({"id":"7","states":"checked"})", "find_elements: states must be a list of strings"},
        {"element_tree", R"({"id":"99"})", "no window 99 (closed or minimised? list_windows gives the open ones)"},
        {"wait_for_element", R"({"id":"7","name":"OK","gone":true,"timeout":0})", "timed out after 0 ms: a matching element is still there"},
        {"wait_for_element", R"({"id":"7","name":"Nothing like it","timeout":0})", "timed out after 0 ms: no element matched"},
    };
    // A timeout of 0 looks once and gives up, so the last two cases fail without waiting. Each
    // case has to be a tool error and not an answer with an explanation in it.
    for (const auto& c : failures) EXPECT_EQ(toolText(call(c.tool, c.arguments)), std::make_pair(std::string(c.said), true)) << c.arguments;

    // Buttons that go while the tool waits take their references with them.
    model.pendingChanges.push_back([](sim::ElementModel& m) { m.trees[7].children.pop_back(); });
    // The change removes the last child, the group with both buttons, and is applied during the
    // wait, so OK is still there at the first look.
    EXPECT_EQ(toolText(call("wait_for_element", R"({"id":"7","name":"OK","gone":true})")).first,
              "no element of window 7 matches any more");
    // The old reference is refused by name. It must not pass to another element, or a client would
    // press something it never saw.
    EXPECT_EQ(toolText(call("act_on_element", R"({"ref":"w7.9","action":"press"})")),
              std::make_pair(std::string("the element w7.9 is gone (element_tree or find_elements give the current references)"), true));
    // The reason why the controls cannot be read is handed on unchanged, as it already says what
    // to start.
    model.unavailable = "no accessibility bus: start at-spi-bus-launcher";
    EXPECT_EQ(toolText(call("find_elements", R"({"id":"7"})")).first, "no accessibility bus: start at-spi-bus-launcher");
}

// Reading the options never ends the process; it returns an exit status for the caller to act on.
TEST(McpCommandLine, OptionsDecideTheProtocolOrAnExitStatus)
{
    struct Case {
        // Begins with the program's name, as argv does, so the first option is at index 1.
        std::vector<const char*> arguments;
        bool mcp;
        // Without a value the program goes on running; 0 means that the request is already
        // answered, 2 that an option was not understood.
        std::optional<int> exitStatus;
    };
    const Case cases[] = {
        {{"deskhand"}, false, std::nullopt},
        {{"deskhand", "--mcp"}, true, std::nullopt},
        {{"deskhand", "--version"}, false, 0},
        {{"deskhand", "--help"}, false, 0},
        {{"deskhand", "--bogus"}, false, 2},
        {{"deskhand", "--mcp", "-x"}, true, 2},
    };
    for (const auto& c : cases) {
        // Both streams are captured, so that the help and version texts stay out of the test's own
        // output and the error text can be examined.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto line = mcp::readCommandLine(static_cast<int>(c.arguments.size()), c.arguments.data());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // An unknown option does not undo --mcp given before it: the last case reports both, and
        // the exit status tells the caller not to go on.
        EXPECT_EQ(line.mcp, c.mcp) << c.arguments.back();
        EXPECT_EQ(line.exitStatus, c.exitStatus) << c.arguments.back();
        if (c.exitStatus == 2) {
            // The usage belongs on the error stream, since in MCP mode the standard output carries
            // the protocol.
            EXPECT_NE(err.find("usage: deskhand"), std::string::npos);
        }
    }
}

}  // namespace
