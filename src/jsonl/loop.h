// The request loop: request lines in, one reply line each out, in order.
#pragma once

#include <string>

namespace jsonl {

// The reply line for one request line (without its line feed, carriage return included).
std::string replyLine(std::string line);

// What is written for one request line (given without its line feed): whole lines, each ended
// by a line feed, or nothing at all.
using Responder = std::string (*)(std::string line);

// Serves request lines from input until it ends, a reply cannot be delivered or a stop is
// requested, writing what the responder gives for each line to output: by default one reply
// line per request line.
void serve(int input, int output, Responder respond = replyLine);

// Returns once the descriptor is readable, answering the platform's own traffic (another
// application pasting what the agent offers) while it waits; false once a stop is requested.
bool awaitInput(int input);

// Writes the whole line with as few write calls as the descriptor allows; false when the
// reader has gone, or when a stop was requested and the reader took nothing for a second (the
// line then stays cut short, and nothing may be written after it).
bool writeLine(int output, const std::string& line);

}  // namespace jsonl
