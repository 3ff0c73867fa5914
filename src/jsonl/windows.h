// The window operations' JSON-lines handlers: read the arguments, call the operation, build the
// reply.
#pragma once

#include "protocol/json.h"
#include "windows/inventory.h"

#include <vector>

namespace jsonl {

// The detailed window list as replies give it, front-most first, minimised windows after: each
// window's id as text, title, application, frame in whole points, focus and minimised state.
// The MCP list_windows tool gives the same records.
std::vector<protocol::ReplyMap> windowDetailRecords();

// "windows": the inventory with ids as text and sizes truncated to whole points; with
// "details", also the minimised windows, each with its origin, focus and minimised state.
protocol::Reply handleWindows(const protocol::Request& request);

// "activate": true once the window's application was brought forward; with "unminimize", a
// minimised window too, and a reason when it fails.
protocol::Reply handleActivate(const protocol::Request& request);

// "fit" and "restore": true once the window took the frame.
protocol::Reply handleFit(const protocol::Request& request);
protocol::Reply handleRestore(const protocol::Request& request);

// "permissions": whether events may be posted and windows captured, asking the user on request.
protocol::Reply handlePermissions(const protocol::Request& request);

}  // namespace jsonl
