// The window server reports no drawing to other processes, so there is nothing to watch.
#include "platform/changes.h"

namespace platform {

struct ChangeWatch {};

void ChangeWatchDeleter::operator()(ChangeWatch* watch) const
{
    delete watch;
}

Result<ChangeWatchOwner> watchChanges(std::optional<uint32_t>, int64_t)
{
    return failure(Fault::unsupported, "not supported on this platform");
}

ChangeWait waitForChange(ChangeWatch&, double)
{
    return ChangeWait::lost;
}

}  // namespace platform
