#include "platform/apps.h"

#include "platform/x11/monitors.h"
#include "platform/x11/session.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

namespace platform {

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

}  // namespace platform
