#include "channel/loop.h"
#include "platform/apps.h"

#include <csignal>
#include <unistd.h>

int main()
{
    // A controller that stops reading ends the agent through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    platform::setActivationPolicyProhibited();
    channel::serve(STDIN_FILENO, STDOUT_FILENO);
    return 0;
}
