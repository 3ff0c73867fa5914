/*
 * Answers the window requests: each handler reads its arguments, calls a windows operation and
 * shapes the result as a reply. No state is kept here between requests, so a window is named again
 * by its id each time. A refusal is a plain false without a reason, except in the unminimize form
 * of activation, which gives one.
 */
#include "jsonl/windows.h"

#include "protocol/reply.h"
#include "windows/inventory.h"
#include "windows/permissions.h"
#include "windows/placement.h"

#include <string>

namespace jsonl {

using namespace protocol;

std::vector<ReplyMap> windowDetailRecords()
{
    std::vector<ReplyMap> list;
    for (const windows::WindowEntry& entry : windows::windowDetails()) {
        const windows::WholeFrame frame = windows::wholeFrame(entry.bounds);
        // The id goes out as text, the form in which the handlers below read it back.
        list.push_back({{"id", std::to_string(entry.id)},
                        {"title", entry.title},
                        {"app", entry.app},
                        {"x", frame.x},
                        {"y", frame.y},
                        {"w", frame.width},
                        {"h", frame.height},
                        {"focused", entry.focused},
                        {"minimized", entry.minimised}});
    }
    return list;
}

Reply handleWindows(const Request& request)
{
    // The detailed list comes from its own inventory call, not from extra fields on the plain one.
    if (readBool(request, "details").value_or(false)) return ok(true, {{"windows", windowDetailRecords()}});
    std::vector<ReplyMap> list;
    for (const windows::WindowEntry& entry : windows::listWindows()) {
        const windows::WholeFrame frame = windows::wholeFrame(entry.bounds);
        list.push_back({{"id", std::to_string(entry.id)},
                        {"title", entry.title},
                        {"app", entry.app},
                        {"w", frame.width},
                        {"h", frame.height}});
    }
    return ok(true, {{"windows", std::move(list)}});
}

Reply handleActivate(const Request& request)
{
    const auto id = readText(request, "id");
    // This form reports a missing id as a failure with a reason, where the plain form below
    // answers false.
    if (readBool(request, "unminimize").value_or(false)) {
        if (!id) return failure("id is required");
        const platform::Status done = windows::activateOrUnminimise(*id);
        if (!done) return failure(done.error().detail);
        return ok();
    }
    if (!id) return ok(false);
    // An id that matches no window ends here with false, before anything is activated.
    const auto entry = windows::findWindow(*id);
    if (!entry) return ok(false);
    return ok(static_cast<bool>(windows::activate(*entry)));
}

Reply handleFit(const Request& request)
{
    const auto id = readText(request, "id");
    const auto aspect = readDouble(request, "aspect");
    // A missing id or aspect answers false before any window is touched.
    if (!id || !aspect) return ok(false);
    return ok(static_cast<bool>(windows::fit(*id, *aspect)));
}

Reply handleRestore(const Request& request)
{
    const auto id = readText(request, "id");
    if (!id) return ok(false);
    // Only success or failure survives the conversion to bool; the reason in the status is
    // dropped.
    return ok(static_cast<bool>(windows::restore(*id)));
}

Reply handlePermissions(const Request& request)
{
    const windows::Permissions granted = windows::permissions(readBool(request, "prompt").value_or(false));
    return ok(true, {{"accessibility", granted.control}, {"screen", granted.capture}});
}

}  // namespace jsonl
