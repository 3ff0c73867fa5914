// The desktop tools offered to a Model Context Protocol host. Each tool reads its arguments,
// calls the operations the JSON-lines handlers call, and chooses its messages from their
// failure codes.
#pragma once

#include "protocol/json.h"

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>

namespace mcp {

// The "tools" list of a tools/list result, as JSON text.
std::string_view toolListJson();

struct ToolOutcome {
    enum class Kind {
        result,            // `result` is the CallToolResult (isError set when the tool failed)
        unknownTool,       // no tool of that name; `problem` says so
        invalidArguments,  // an argument is missing or unusable; `problem` says which
    };
    Kind kind = Kind::result;
    protocol::Reply result;
    std::string problem;
};

// Runs one tool. Whatever a failing tool left held (buttons, modifier keys) is released.
ToolOutcome callTool(std::string_view name, simdjson::dom::object arguments);

// How long a call of the tool with these arguments is expected to run, in milliseconds, when it
// is a wait of known length (for progress reports).
std::optional<double> expectedDuration(std::string_view name, simdjson::dom::object arguments);

}  // namespace mcp
