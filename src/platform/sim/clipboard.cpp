#include "platform/clipboard.h"

#include "platform/sim/desktop.h"

namespace platform {

Result<std::string> readClipboardText()
{
    auto& d = sim::desktop();
    if (d.clipboardFailure) return *d.clipboardFailure;
    return d.clipboard.value_or("");
}

Status writeClipboardText(const std::string& text)
{
    auto& d = sim::desktop();
    if (d.clipboardFailure) return *d.clipboardFailure;
    d.clipboard = text;
    return {};
}

void handOverClipboard()
{
    ++sim::desktop().clipboardHandOvers;
}

int pendingEventsDescriptor()
{
    return -1;
}

void servePendingEvents() {}

}  // namespace platform
