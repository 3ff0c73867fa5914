// The window tools: list_windows, activate_window and capture_window.
#include "mcp/tool_set.h"

#include "imaging/capture.h"
#include "jsonl/windows.h"
#include "windows/inventory.h"
#include "windows/placement.h"

namespace mcp {

using protocol::ReplyMap;

Outcome listWindows(Arguments&)
{
    std::vector<ReplyMap> list = jsonl::windowDetailRecords();
    if (list.empty()) {
        if (auto problem = desktopProblem()) return failure(*problem);
    }
    return structuredOutcome(ReplyMap{{"windows", std::move(list)}});
}

Outcome activateWindow(Arguments& args)
{
    const auto id = args.windowId("id");
    if (args.failed()) return {};
    // A minimised window is brought back too.
    const platform::Status activated = windows::activateOrUnminimise(*id);
    if (!activated) {
        const platform::Failure& why = activated.error();
        const std::string reason = why.detail.empty() ? "window " + *id + " could not be activated" : why.detail;
        if (why.code == platform::Fault::noDesktop) return failure(desktopProblem().value_or(reason));
        if (windows::findMinimizedWindow(*id)) return failure(reason);
        if (auto problem = desktopProblem()) return failure(*problem);
        if (!windows::findWindow(*id)) return failure("no window " + *id + " (closed or minimised? list_windows gives the open ones)");
        return failure(reason);
    }
    return success("activated window " + *id);
}

Outcome captureWindow(Arguments& args)
{
    const auto id = args.windowId("id");
    const auto maxWidth = args.integer("max_width", 1, 100000);
    if (args.failed()) return {};
    auto image = imaging::captureWindow(*id, maxWidth.value_or(1280), imageQuality);
    if (!image) {
        if (auto problem = desktopProblem()) return failure(*problem);
        if (image.error().code == platform::Fault::gone || !windows::findWindow(*id))
            return failure("no window " + *id + " (closed or minimised? list_windows gives the open ones)");
        return failure("window " + *id + " could not be captured");
    }
    const std::string about = "Window " + *id + ": " + std::to_string(image->width) + "x" + std::to_string(image->height) +
                              " pixels. These are not tool coordinates; take a screenshot before clicking.";
    return imageOutcome(std::move(image->bytes), about);
}

}  // namespace mcp
