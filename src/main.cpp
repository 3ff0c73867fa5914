#include "channel/loop.h"
#include "input/input.h"
#include "mcp/command_line.h"
#include "mcp/server.h"
#include "platform/apps.h"

#include <csignal>
#include <unistd.h>

// Ends serving after the request in progress; the blocked read returns with EINTR.
static void requestStop(int)
{
    channel::stopRequested = 1;
}

int main(int argc, char** argv)
{
    const mcp::CommandLine options = mcp::readCommandLine(argc, argv);
    if (options.exitStatus) return *options.exitStatus;

    // A controller that stops reading ends the agent through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &stop, nullptr);

    input::startInput();
    platform::setActivationPolicyProhibited();
    channel::serve(STDIN_FILENO, STDOUT_FILENO, options.mcp ? mcp::respond : channel::replyLine);
    input::releaseHeld();
    return 0;
}
