// The command line: which protocol the agent speaks, or an answer that ends it at once.
#pragma once

#include <optional>

namespace mcp {

struct CommandLine {
    bool mcp = false;                // --mcp: serve the Model Context Protocol
    std::optional<int> exitStatus;   // set when the agent is to exit at once with this status
};

// Reads the arguments. --help and --version print to standard output (exit status 0); an
// unknown argument prints the usage to standard error (exit status 2).
CommandLine readCommandLine(int argc, const char* const* argv);

}  // namespace mcp
