#include "platform/apps.h"
#include "platform/sim/desktop.h"

#include <algorithm>

namespace platform {

void setActivationPolicyProhibited() {}

int32_t processIdentifier()
{
    return sim::desktop().ownPid;
}

bool isRunningApplication(int32_t pid)
{
    auto& apps = sim::desktop().applications;
    auto found = apps.find(pid);
    return found != apps.end() && found->second.running;
}

void activateApplication(int32_t pid)
{
    sim::desktop().activated.push_back(pid);
}

bool fileExists(const std::string& path)
{
    const auto& files = sim::desktop().files;
    return std::find(files.begin(), files.end(), path) != files.end();
}

}  // namespace platform
