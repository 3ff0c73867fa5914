#include "clipboard/clipboard.h"

#include "protocol/reply.h"
#include "platform/clipboard.h"
#include "platform/screens.h"

#include <string>

namespace clipboard {

static protocol::Reply failure(platform::ClipboardProblem problem)
{
    std::string reason;
    switch (problem) {
    // The desktop's own words for why it cannot be reached ("no X display" on X11).
    case platform::ClipboardProblem::noDisplay: reason = platform::displayUnavailable().value_or("no X display"); break;
    case platform::ClipboardProblem::noAnswer: reason = "clipboard owner did not answer"; break;
    case platform::ClipboardProblem::notTaken: reason = "clipboard not taken"; break;
    case platform::ClipboardProblem::unsupported: reason = "not supported on this platform"; break;
    case platform::ClipboardProblem::denied: reason = "clipboard access denied"; break;
    case platform::ClipboardProblem::awaitingUser: reason = "clipboard read awaits the user's answer to the paste alert"; break;
    }
    return protocol::ok(false, {{"error", reason}});
}

protocol::Reply handleClipboard(const protocol::Request& request)
{
    platform::ClipboardProblem problem{};
    if (const auto text = protocol::readText(request, "text")) {
        if (!platform::writeClipboardText(*text, problem)) return failure(problem);
        return protocol::ok();
    }
    auto text = platform::readClipboardText(problem);
    if (!text) return failure(problem);
    return protocol::ok(true, {{"text", std::move(*text)}});
}

}  // namespace clipboard
