#include "platform/apps.h"

#include "platform/accessibility.h"
#include "platform/x11/imaging_start.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

namespace platform {

// X has no activation policy (the agent creates no windows); start-up opens the connection
// here instead, so the first request does not pay for it.
void setActivationPolicyProhibited()
{
    x11::connection();
    x11::startImaging();
}

int32_t processIdentifier()
{
    return static_cast<int32_t>(::getpid());
}

// A process runs when it exists and has not ended: a child that exited stays a zombie until its
// parent reaps it, and its windows are gone by then.
bool isRunningApplication(int32_t pid)
{
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() || line[name + 2] != 'Z';
}

// Bringing an application forward on X is activating its top window, which is what making it
// frontmost does; done again only when none of its windows is active yet.
void activateApplication(int32_t pid)
{
    const xcb_screen_t* s = x11::screen();
    if (!s) return;
    const auto active = x11::readCardinals(s->root, "_NET_ACTIVE_WINDOW");
    AXElementRef application = AXUIElementCreateApplication(pid);
    const auto windows = copyWindows(*application);
    if (!windows) return;
    for (const AXElementRef& window : *windows)
        if (!active.empty() && getWindowNumber(*window) == active.front()) return;
    setFrontmost(*application);
}

}  // namespace platform
