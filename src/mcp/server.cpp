#include "mcp/server.h"

#include "operations/cancel.h"
#include "protocol/json.h"
#include "jsonl/loop.h"
#include "protocol/utf8.h"
#include "mcp/mapping.h"
#include "mcp/tools.h"

#include <simdjson.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>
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

static std::string encode(const protocol::ReplyMap& map)
{
    std::string out;
    protocol::encodeReply(map, out);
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
    protocol::encodeReply(protocol::ReplyMap{{"code", code}, {"message", std::string(message)}}, out);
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
    const protocol::ReplyMap result{
        {"protocolVersion", std::string(agreedVersion)},
        {"capabilities", protocol::ReplyMap{{"tools", protocol::ReplyMap{{"listChanged", false}}}}},
        {"serverInfo", protocol::ReplyMap{{"name", "deskhand"}, {"title", "deskhand desktop control"}, {"version", DESKHAND_VERSION}}},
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
            protocol::ReplyMap result{{"content", std::vector<protocol::ReplyMap>{{{"type", "text"}, {"text", outcome.problem}}}},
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
        protocol::escapeLineBreakers(*id);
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
    protocol::repairUtf8(line);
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

// ---------------------------------------------------------------------------------------------
// Serving: a reader thread takes messages in while the main thread runs tools, so that a tool
// that waits never holds up ping or cancellation. The tools themselves run on the main thread
// only, as the platform's calls expect.

namespace {

// A message for the main thread, with what the reader learnt of it.
struct Queued {
    std::string line;
    std::optional<std::string> id;             // a request's id, as echoed
    std::optional<std::string> progressToken;  // params._meta.progressToken, as JSON text
    std::optional<double> expectedMs;          // how long its tool is expected to run
    bool cancellable = true;                   // all but initialize
};

// What the reader thread and the main thread share. Allocated once and never freed: the reader
// may still be blocked in a read when the main thread returns and the program ends. One
// serve() per process.
struct Shared {
    std::mutex mutex;
    std::deque<Queued> queue;
    bool inputEnded = false;
    std::optional<std::string> runningId;  // the request the main thread is serving
    bool runningCancelled = false;
    int wakeRead = -1, wakeWrite = -1;     // a byte for each message queued, and at the end

    std::mutex writeMutex;
    int output = -1;
    bool writeFailed = false;

    // Writes whole lines, one writer at a time; false once the reader of output has gone.
    bool write(const std::string& line)
    {
        std::lock_guard lock(writeMutex);
        if (writeFailed) return false;
        if (!jsonl::writeLine(output, line)) writeFailed = true;
        return !writeFailed;
    }

    void wake()
    {
        const char byte = 1;
        while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR) {
        }
    }
};

// What the reader does with one line.
struct Triage {
    enum class Kind { queue, answer, cancel, drop } kind = Kind::queue;
    std::string answer;        // answer: the response line
    std::string cancelledId;   // cancel: the request id named
    Queued queued;             // queue
};

Triage triage(std::string line, dom::parser& parser)
{
    Triage t;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) {
        t.kind = Triage::Kind::drop;
        return t;
    }
    protocol::repairUtf8(line);
    dom::element message;
    dom::object object;
    // Anything but a single message (a batch, a parse error) is the main thread's.
    if (parser.parse(line).get(message) || message.get_object().get(object)) {
        t.queued.line = std::move(line);
        return t;
    }
    std::string_view method;
    std::string_view jsonrpc;
    const bool wellFormed = !object["method"].get_string().get(method) && !object["jsonrpc"].get_string().get(jsonrpc) && jsonrpc == "2.0";
    dom::element idValue;
    const bool hasId = !object["id"].get(idValue);
    if (!hasId) {
        if (!object["method"].error()) {
            // A notification: only cancellation needs anything, and it must not wait for the
            // tool it stops.
            dom::element requestId;
            t.kind = Triage::Kind::drop;
            if (wellFormed && method == "notifications/cancelled" && !object["params"]["requestId"].get(requestId) &&
                (requestId.is_string() || requestId.is_number())) {
                t.kind = Triage::Kind::cancel;
                t.cancelledId = simdjson::minify(requestId);
                protocol::escapeLineBreakers(t.cancelledId);
            }
            return t;
        }
        t.queued.line = std::move(line);
        return t;
    }
    if (!idValue.is_string() && !idValue.is_number()) {
        t.queued.line = std::move(line);
        return t;
    }
    // Echoed in replies, written as the reader's own replies write an id.
    std::string id = simdjson::minify(idValue);
    protocol::escapeLineBreakers(id);
    dom::element params;
    const bool hasParams = !object["params"].get(params) && !params.is_null();
    if (wellFormed && method == "ping" && (!hasParams || params.is_object())) {
        t.kind = Triage::Kind::answer;
        t.answer = resultMessage(id, "{}") + "\n";
        return t;
    }
    t.queued.id = id;
    t.queued.cancellable = !(wellFormed && method == "initialize");
    if (wellFormed && method == "tools/call" && hasParams && params.is_object()) {
        dom::element token;
        if (!params["_meta"]["progressToken"].get(token) && (token.is_string() || token.is_number()))
        {
            t.queued.progressToken = simdjson::minify(token);
            protocol::escapeLineBreakers(*t.queued.progressToken);
        }
        std::string_view name;
        dom::object arguments;
        if (!params["name"].get_string().get(name) && !params["arguments"].get_object().get(arguments))
            t.queued.expectedMs = expectedDuration(name, arguments);
    }
    t.queued.line = std::move(line);
    return t;
}

void readMessages(Shared* shared, int input)
{
    dom::parser parser;
    std::string pending;
    std::string chunk(1 << 16, '\0');
    while (true) {
        const ssize_t n = ::read(input, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) pending.append(chunk.data(), static_cast<size_t>(n));
        // Whole lines, and at the end of input whatever is left.
        size_t start = 0;
        while (true) {
            size_t end = pending.find('\n', start);
            if (end == std::string::npos && n <= 0 && start < pending.size()) end = pending.size();
            if (end == std::string::npos) break;
            Triage t;
            try {
                t = triage(pending.substr(start, end - start), parser);
            } catch (const std::bad_alloc&) {
                t.kind = Triage::Kind::answer;
                t.answer = errorMessage(nullId, internalError, "Internal error: out of memory") + "\n";
            }
            start = std::min(end + 1, pending.size());
            switch (t.kind) {
            case Triage::Kind::drop:
                break;
            case Triage::Kind::answer:
                shared->write(t.answer);
                break;
            case Triage::Kind::cancel: {
                std::lock_guard lock(shared->mutex);
                if (shared->runningId == t.cancelledId) {
                    shared->runningCancelled = true;
                    operations::requestCancel();
                }
                // One not started yet is dropped; initialize is never cancelled.
                std::erase_if(shared->queue, [&](const Queued& q) {
                    return q.cancellable && q.id == t.cancelledId;
                });
                break;
            }
            case Triage::Kind::queue: {
                std::lock_guard lock(shared->mutex);
                shared->queue.push_back(std::move(t.queued));
                shared->wake();
                break;
            }
            }
        }
        pending.erase(0, start);
        if (n <= 0) break;
    }
    std::lock_guard lock(shared->mutex);
    shared->inputEnded = true;
    shared->wake();
}

// Sends notifications/progress for one request every second until stopped.
class ProgressTicker {
public:
    ProgressTicker(Shared* shared, std::string token, std::optional<double> totalMs, bool withMessage)
    {
        thread_ = std::thread([this, shared, token = std::move(token), totalMs, withMessage] {
            const auto start = std::chrono::steady_clock::now();
            std::unique_lock lock(mutex_);
            while (!stopped_) {
                if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopped_; })) break;
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
                std::string params = R"({"progressToken":)" + token + R"(,"progress":)" + std::to_string(elapsed);
                std::string message = std::to_string(elapsed) + " ms";
                if (totalMs) {
                    params += R"(,"total":)" + std::to_string(static_cast<int64_t>(*totalMs));
                    message += " of " + std::to_string(static_cast<int64_t>(*totalMs)) + " ms";
                }
                // The message came with 2025-03-26.
                if (withMessage) params += R"(,"message":")" + message + R"(")";
                params += "}";
                shared->write(R"({"jsonrpc":"2.0","method":"notifications/progress","params":)" + params + "}\n");
            }
        });
    }
    ~ProgressTicker()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

// While it lives, the stop signals are blocked on this thread, so that threads started meanwhile
// leave them to the main thread's wait.
class StopSignalsBlocked {
public:
    StopSignalsBlocked()
    {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : operations::stopSignals) sigaddset(&stops, signal);
        pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void serve(int input, int output)
{
    // Kept reachable for the program's life: the reader may outlive this function.
    static Shared* const shared = new Shared;
    shared->output = output;
    int wake[2];
    if (::pipe(wake) != 0) return;
    shared->wakeRead = wake[0];
    shared->wakeWrite = wake[1];
    // A full pipe already wakes the main thread: the reader never blocks on it.
    ::fcntl(wake[1], F_SETFL, ::fcntl(wake[1], F_GETFL) | O_NONBLOCK);
    {
        StopSignalsBlocked blocked;
        std::thread([input] { readMessages(shared, input); }).detach();
    }

    std::string drained(256, '\0');
    while (!operations::stopRequested) {
        std::optional<Queued> next;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->queue.empty()) {
                next = std::move(shared->queue.front());
                shared->queue.pop_front();
                shared->runningId = next->cancellable ? next->id : std::nullopt;
                shared->runningCancelled = false;
                operations::clearCancel();
            } else if (shared->inputEnded) {
                return;
            }
        }
        if (!next) {
            // Between requests, as in the JSON-lines loop, the desktop's own traffic is answered
            // (another application pasting what clipboard_write offers; a lost display let go).
            if (!jsonl::awaitInput(shared->wakeRead)) continue;
            if (::read(shared->wakeRead, drained.data(), drained.size()) < 0 && errno != EINTR) return;
            continue;
        }
        std::string out;
        {
            std::optional<ProgressTicker> ticker;
            if (next->progressToken) {
                StopSignalsBlocked blocked;
                ticker.emplace(shared, *next->progressToken, next->expectedMs, agreedVersion != "2024-11-05");
            }
            out = respond(std::move(next->line));
        }
        bool cancelled = false;
        {
            std::lock_guard lock(shared->mutex);
            cancelled = shared->runningCancelled;
            shared->runningId.reset();
            operations::clearCancel();
        }
        // A cancelled request is answered with nothing: its sender has given up on it.
        if (!cancelled && !out.empty() && !shared->write(out)) return;
    }
}

}  // namespace mcp
