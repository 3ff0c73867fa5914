// The waiting tools: wait, and settle until the screen is quiet.
#include "mcp/tool_set.h"

#include "operations/cancel.h"
#include "settle/settle.h"

#include <chrono>

namespace mcp {

Outcome wait(Arguments& args)
{
    const auto duration = args.integer("duration", 0, 60000, true);
    if (args.failed()) return {};
    if (!operations::pauseFor(std::chrono::milliseconds(*duration)))
        return failure(operations::cancelRequested() ? "cancelled" : "stopped");
    return success("waited " + std::to_string(*duration) + " ms");
}

Outcome settle(Arguments& args)
{
    const auto quiet = args.integer("quiet", 0, 60000);
    const auto timeout = args.integer("timeout", 0, 60000);
    const auto until = args.choice("until", {"quiet", "change"}, false).value_or("quiet");
    const auto minArea = args.integer("min_area", 0, 1000000);
    if (args.failed()) return {};
    const bool forChange = until == "change";
    if (!forChange && quiet.value_or(150) > timeout.value_or(3000))
        args.set("quiet must not be longer than timeout (" + std::to_string(timeout.value_or(3000)) + " ms)");
    if (args.failed()) return {};
    // A text caret blinks in a box of about 2 x 20 points: changes that small do not count.
    const auto settled = settle::settle(std::nullopt, quiet.value_or(150), timeout.value_or(3000), forChange, minArea.value_or(100));
    if (!settled) return failure(reasonFor(settled.error(), "could not wait for the screen"));
    const bool wasChanged = settled->changed;
    switch (settled->outcome) {
    case settle::Outcome::quiet: break;
    case settle::Outcome::stillChanging:
        return failure("the screen was still changing after " + std::to_string(timeout.value_or(3000)) +
                       " ms; wait again, or take a screenshot anyway");
    case settle::Outcome::stopped: return failure("stopped");
    case settle::Outcome::cancelled: return failure("cancelled");
    case settle::Outcome::lost:
        return failure(reasonFor(platform::failure(platform::Fault::noDesktop, "no X display"), "could not wait for the screen"));
    }
    if (forChange)
        return success(wasChanged ? "the screen changed" : "nothing changed within " + std::to_string(timeout.value_or(3000)) + " ms");
    return success(wasChanged ? "the screen changed and is now quiet" : "the screen is quiet (nothing changed)");
}

}  // namespace mcp
