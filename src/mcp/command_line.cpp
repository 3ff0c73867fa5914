/*
 * Decides whether the agent serves, and in which protocol, or exits at once. Arguments are read
 * from left to right, and the first one other than --mcp settles an exit status and leaves the
 * rest unread.
 */
#include "mcp/command_line.h"

#include <cstdio>
#include <string_view>

#ifndef DESKHAND_VERSION
// Must be a string literal, because the version output joins it to its neighbours at compile time.
#define DESKHAND_VERSION "unknown"
#endif

namespace mcp {

static constexpr std::string_view usage =
    "usage: deskhand [--mcp | --help | --version]\n";

static constexpr std::string_view help =
    "Drives the desktop for the program that started it, through standard input and output.\n"
    "\n"
    "  (no option)  JSON lines: one request object per line in, one reply line each out\n"
    "  --mcp        a Model Context Protocol server (JSON-RPC 2.0, one message per line)\n"
    "               offering screenshot, click, type, key and other desktop tools\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Whoever writes to its input can do on the desktop whatever the user can.\n"
    "The X display is the one DISPLAY names.\n";

static void put(std::FILE* stream, std::string_view text)
{
    // Written by length, since a string_view need not end in a null character.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

CommandLine readCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty argument, which is then reported as unknown.
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (argument == "--mcp") {
            // Reading goes on, so "--mcp --version" still prints the version and exits.
            line.mcp = true;
        } else if (argument == "--help" || argument == "-h") {
            put(stdout, usage);
            put(stdout, help);
            line.exitStatus = 0;
            return line;
        } else if (argument == "--version") {
            put(stdout, "deskhand " DESKHAND_VERSION "\n");
            line.exitStatus = 0;
            return line;
        } else {
            std::fprintf(stderr, "deskhand: unknown option: %.*s\n", static_cast<int>(argument.size()), argument.data());
            put(stderr, usage);
            line.exitStatus = 2;
            return line;
        }
    }
    // With exitStatus unset, main goes on to serve.
    return line;
}

}  // namespace mcp
