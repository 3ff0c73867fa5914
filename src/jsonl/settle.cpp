#include "jsonl/settle.h"

#include "protocol/reply.h"
#include "settle/settle.h"

#include <utility>

namespace jsonl {

using namespace protocol;

// Read as an integer: absent, not a number or with a fraction a wait takes its default, as every
// argument does; any number outside the range, however large, is refused with a reason rather
// than waiting for ages or not at all.
std::optional<std::string> readWait(const Request& request, const char* key, int64_t fallback, int64_t& value)
{
    const std::optional<double> number = readDouble(request, key);
    if (number && !(*number >= 0 && *number <= static_cast<double>(settle::longestWaitMs)))
        return std::string(key) + " must be 0 to " + std::to_string(settle::longestWaitMs) + " ms";
    value = readInteger(request, key).value_or(fallback);
    return std::nullopt;
}

Reply handleSettle(const Request& request)
{
    std::optional<settle::Watched> watched;
    if (const std::optional<std::string> id = readText(request, "id")) {
        auto found = settle::watchedWindow(*id);
        if (!found) return failure(found.error().detail);
        watched = std::move(*found);
    }
    int64_t quietMs = 0, timeoutMs = 0;
    if (auto reason = readWait(request, "quiet", 150, quietMs)) return failure(*reason);
    if (auto reason = readWait(request, "timeout", 3000, timeoutMs)) return failure(*reason);
    const std::string until = readText(request, "until").value_or("quiet");
    if (until != "quiet" && until != "change") return failure("until must be quiet or change");
    // In "change" mode there is no quiet time to fit inside the timeout.
    if (until == "quiet" && quietMs > timeoutMs) return failure("quiet must not be longer than timeout");
    const std::optional<double> area = readDouble(request, "minArea");
    if (area && !(*area >= 0 && *area <= static_cast<double>(settle::largestMinArea)))
        return failure("minArea must be 0 to " + std::to_string(settle::largestMinArea) + " pixels");
    const int64_t minArea = readInteger(request, "minArea").value_or(0);

    const auto settled = settle::settle(watched, quietMs, timeoutMs, until == "change", minArea);
    if (!settled) return failure(settled.error().detail);
    switch (settled->outcome) {
    case settle::Outcome::quiet: return ok(true, {{"changed", settled->changed}});
    case settle::Outcome::stillChanging: break;
    case settle::Outcome::stopped: return ok(false, {{"changed", settled->changed}, {"error", "stopped"}});
    case settle::Outcome::lost: return ok(false, {{"changed", settled->changed}, {"error", "no X display"}});
    case settle::Outcome::cancelled: return failure("cancelled");
    }
    return ok(false, {{"changed", true}, {"error", "still changing"}});
}

}  // namespace jsonl
