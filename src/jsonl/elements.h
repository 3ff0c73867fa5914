// The JSON-lines handlers of the elements operations: read the arguments, call the operation,
// build the reply.
#pragma once

#include "protocol/json.h"

namespace jsonl {

// "elements": {"id", "ref"?, "depth"?, "interactive"?} → {"root":ELEMENT,"complete":…,"ok":true}.
protocol::Reply handleElements(const protocol::Request& request);
// "find": {"id", "role"?, "name"?, "text"?, "exact"?, "states"?} → {"elements":[…],"ok":true}.
protocol::Reply handleFind(const protocol::Request& request);
// "act": {"ref", "action", "value"?} → {"ok":true}.
protocol::Reply handleAct(const protocol::Request& request);
// "waitFor": {"id", criteria of find, "gone"?, "timeout"?} → {"element":ELEMENT,"ok":true} or {"ok":true}.
protocol::Reply handleWaitFor(const protocol::Request& request);

}  // namespace jsonl
