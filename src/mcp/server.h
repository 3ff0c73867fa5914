// The Model Context Protocol server: JSON-RPC 2.0 messages, one per line, served in the same
// request loop as the JSON-lines protocol.
#pragma once

#include <string>
#include <string_view>

namespace mcp {

// The protocol versions served, newest first.
inline constexpr std::string_view protocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// What is written for one message line: a response line (a batch's responses as one array
// line), or nothing for notifications, responses and blank lines.
std::string respond(std::string line);

// Forgets the session: the agreed version and the latest screenshot.
void resetSession();

}  // namespace mcp
