// The request loop: request lines in, one reply line each out, in order.
#pragma once

#include <csignal>
#include <string>

namespace channel {

// Set by a signal handler to end serving after the request in progress.
extern volatile std::sig_atomic_t stopRequested;

// Serves request lines from input until it ends, a reply cannot be delivered or a stop is
// requested, writing one reply line per request line to output.
void serve(int input, int output);

// Writes the whole line with as few write calls as the descriptor allows; false when the
// reader has gone.
bool writeLine(int output, const std::string& line);

// The reply line for one request line (without its line feed, carriage return included).
std::string replyLine(std::string line);

}  // namespace channel
