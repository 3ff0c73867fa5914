#include "mcp/server.h"

#include "channel/json.h"
#include "channel/utf8.h"
#include "mcp/mapping.h"
#include "mcp/tools.h"

#include <simdjson.h>

#include <new>
#include <optional>
#include <vector>

#ifndef DESKHAND_VERSION
#define DESKHAND_VERSION "unknown"
#endif

namespace mcp {

namespace dom = simdjson::dom;

// JSON-RPC 2.0 error codes.
static constexpr int parseError = -32700;
static constexpr int invalidRequest = -32600;
static constexpr int methodNotFound = -32601;
static constexpr int invalidParams = -32602;
static constexpr int internalError = -32603;

static std::string_view agreedVersion = protocolVersions[0];
// The version that first took JSON-RPC batches in, and the one after it dropped them again.
static constexpr std::string_view batchVersion = "2025-03-26";

static constexpr std::string_view instructions =
    "Controls this computer's desktop as its user could. Take a screenshot first: x and y of "
    "mouse_move, click, drag and scroll are pixels of the latest screenshot. After an action, "
    "settle waits until the screen stops changing. Text typed with type goes to the focused window.";

void resetSession()
{
    agreedVersion = protocolVersions[0];
    forgetScreenshots();
}

static std::string encode(const channel::ReplyMap& map)
{
    std::string out;
    channel::encodeReply(map, out);
    return out;
}

static std::string resultMessage(std::string_view id, std::string_view result)
{
    std::string out = R"({"jsonrpc":"2.0","id":)";
    out.append(id).append(R"(,"result":)").append(result).push_back('}');
    return out;
}

static std::string errorMessage(std::string_view id, int code, std::string_view message)
{
    std::string out = R"({"jsonrpc":"2.0","id":)";
    out.append(id).append(R"(,"error":)");
    channel::encodeReply(channel::ReplyMap{{"code", code}, {"message", std::string(message)}}, out);
    out.push_back('}');
    return out;
}

static constexpr std::string_view nullId = "null";

static std::string initialize(std::string_view id, dom::object params)
{
    std::string_view asked;
    if (params["protocolVersion"].get_string().get(asked))
        return errorMessage(id, invalidParams, "Invalid params: protocolVersion must be a string");
    // A version we do not speak is answered with our newest; the client decides whether to go on.
    agreedVersion = protocolVersions[0];
    for (auto known : protocolVersions)
        if (known == asked) agreedVersion = known;
    const channel::ReplyMap result{
        {"protocolVersion", std::string(agreedVersion)},
        {"capabilities", channel::ReplyMap{{"tools", channel::ReplyMap{{"listChanged", false}}}}},
        {"serverInfo", channel::ReplyMap{{"name", "deskhand"}, {"title", "deskhand desktop control"}, {"version", DESKHAND_VERSION}}},
        {"instructions", std::string(instructions)},
    };
    return resultMessage(id, encode(result));
}

static std::string answerToolCall(std::string_view id, dom::object params)
{
    std::string_view name;
    if (params["name"].get_string().get(name)) return errorMessage(id, invalidParams, "Invalid params: name must be a tool name");
    static dom::parser emptyParser;
    dom::object arguments;
    dom::element value;
    if (params["arguments"].get(value) || value.is_null()) {
        if (emptyParser.parse(simdjson::padded_string(std::string_view("{}"))).get_object().get(arguments))
            return errorMessage(id, internalError, "Internal error");
    } else if (value.get_object().get(arguments)) {
        return errorMessage(id, invalidParams, "Invalid params: arguments must be an object");
    }
    ToolOutcome outcome = mcp::callTool(name, arguments);
    switch (outcome.kind) {
    case ToolOutcome::Kind::unknownTool:
        return errorMessage(id, invalidParams, "Invalid params: " + outcome.problem);
    case ToolOutcome::Kind::invalidArguments:
        // From 2025-11-25 on, bad arguments are a tool error the model sees and can correct.
        if (agreedVersion == protocolVersions[0]) {
            channel::ReplyMap result{{"content", std::vector<channel::ReplyMap>{{{"type", "text"}, {"text", outcome.problem}}}},
                                     {"isError", true}};
            return resultMessage(id, encode(result));
        }
        return errorMessage(id, invalidParams, "Invalid params: " + outcome.problem);
    case ToolOutcome::Kind::result:
        break;
    }
    return resultMessage(id, encode(outcome.result));
}

// The response to one message, or nothing.
static std::optional<std::string> handleMessage(dom::element message, bool inBatch)
{
    dom::object object;
    if (message.get_object().get(object)) return errorMessage(nullId, invalidRequest, "Invalid Request: a message is a JSON object");

    // A request's id: a string or a number, echoed exactly as sent.
    std::optional<std::string> id;
    dom::element idValue;
    const bool hasId = !object["id"].get(idValue);
    if (hasId) {
        if (!idValue.is_string() && !idValue.is_number())
            return errorMessage(nullId, invalidRequest, "Invalid Request: id must be a string or a number");
        id = simdjson::minify(idValue);
    }
    const std::string_view replyId = id ? std::string_view(*id) : nullId;

    dom::element methodValue;
    if (object["method"].get(methodValue)) {
        // A response (we send no requests, so it answers nothing) or nonsense.
        if (hasId && (!object["result"].error() || !object["error"].error())) return std::nullopt;
        return errorMessage(replyId, invalidRequest, "Invalid Request: method is missing");
    }
    std::string_view method;
    std::string_view jsonrpc;
    const bool wellFormed = !methodValue.get_string().get(method) && !object["jsonrpc"].get_string().get(jsonrpc) && jsonrpc == "2.0";

    // Notifications get no reply, whatever they are; the ones we know need nothing done.
    if (!hasId) return std::nullopt;
    if (!wellFormed) return errorMessage(replyId, invalidRequest, R"(Invalid Request: "jsonrpc" must be "2.0" and "method" a string)");

    dom::object params;
    dom::element paramsValue;
    bool hasParams = false;
    if (!object["params"].get(paramsValue) && !paramsValue.is_null()) {
        if (paramsValue.get_object().get(params)) return errorMessage(replyId, invalidParams, "Invalid params: params must be an object");
        hasParams = true;
    }

    if (method == "initialize") {
        if (inBatch) return errorMessage(replyId, invalidRequest, "Invalid Request: initialize must not be part of a batch");
        if (!hasParams) return errorMessage(replyId, invalidParams, "Invalid params: protocolVersion must be a string");
        return initialize(replyId, params);
    }
    if (method == "ping") return resultMessage(replyId, "{}");
    if (method == "tools/list") return resultMessage(replyId, R"({"tools":)" + std::string(toolListJson()) + "}");
    if (method == "tools/call") {
        if (!hasParams) return errorMessage(replyId, invalidParams, "Invalid params: name must be a tool name");
        return answerToolCall(replyId, params);
    }
    return errorMessage(replyId, methodNotFound, "Method not found: " + std::string(method));
}

std::string respond(std::string line)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) return {};
    channel::repairUtf8(line);
    std::string out;
    try {
        static dom::parser parser;
        dom::element message;
        if (parser.parse(line).get(message)) {
            out = errorMessage(nullId, parseError, "Parse error");
        } else if (message.is_array()) {
            dom::array batch = message.get_array().value_unsafe();
            if (agreedVersion != batchVersion) {
                out = errorMessage(nullId, invalidRequest,
                                   "Invalid Request: protocol version " + std::string(agreedVersion) + " takes no batches");
            } else if (batch.size() == 0) {
                out = errorMessage(nullId, invalidRequest, "Invalid Request: empty batch");
            } else {
                std::vector<std::string> responses;
                for (dom::element element : batch)
                    if (auto response = handleMessage(element, true)) responses.push_back(std::move(*response));
                if (!responses.empty()) {
                    out.push_back('[');
                    for (size_t i = 0; i < responses.size(); ++i) out.append(i ? "," : "").append(responses[i]);
                    out.push_back(']');
                }
            }
        } else if (auto response = handleMessage(message, false)) {
            out = std::move(*response);
        }
    } catch (const std::bad_alloc&) {
        out = errorMessage(nullId, internalError, "Internal error: out of memory");
    }
    if (!out.empty()) out.push_back('\n');
    return out;
}

}  // namespace mcp
