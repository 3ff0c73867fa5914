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

// Serves the protocol from input to output until input ends or a stop is requested. A thread
// reads while a tool runs: it answers ping at once, honours notifications/cancelled (the tool's
// waits end, what it pressed is released and no result is sent) and queues the other messages,
// which are served in order. Requests that carry a progress token get notifications/progress
// while their tool runs for more than a second.
void serve(int input, int output);

// Forgets the session: the agreed version and the latest screenshot.
void resetSession();

}  // namespace mcp
