// The window server reports no drawing to other processes, so there is nothing to watch.
#include "platform/changes.h"

namespace platform {

struct ChangeWatch {};

void ChangeWatchDeleter::operator()(ChangeWatch* watch) const
{
    delete watch;
}

ChangeWatchOwner watchChanges(std::optional<uint32_t>, WatchProblem& problem, int64_t)
{
    problem = WatchProblem::unsupported;
    return nullptr;
}

ChangeWait waitForChange(ChangeWatch&, double)
{
    return ChangeWait::lost;
}

}  // namespace platform
