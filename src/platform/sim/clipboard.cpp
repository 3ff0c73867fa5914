#include "platform/clipboard.h"

#include "platform/sim/desktop.h"

namespace platform {

std::optional<std::string> readClipboardText(ClipboardProblem& problem)
{
    auto& d = sim::desktop();
    if (d.clipboardFailure) {
        problem = *d.clipboardFailure;
        return std::nullopt;
    }
    return d.clipboard.value_or("");
}

bool writeClipboardText(const std::string& text, ClipboardProblem& problem)
{
    auto& d = sim::desktop();
    if (d.clipboardFailure) {
        problem = *d.clipboardFailure;
        return false;
    }
    d.clipboard = text;
    return true;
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
