// The JSON-lines handlers of the input operations.
#pragma once

#include "protocol/json.h"

namespace jsonl {

protocol::Reply handleCursorTo(const protocol::Request& request);
protocol::Reply handleMouseMove(const protocol::Request& request);
protocol::Reply handleMouseButton(const protocol::Request& request);
protocol::Reply handleWheel(const protocol::Request& request);
protocol::Reply handleKey(const protocol::Request& request);
protocol::Reply handleText(const protocol::Request& request);
protocol::Reply handlePointer(const protocol::Request& request);
protocol::Reply handleMoveTo(const protocol::Request& request);
protocol::Reply handleClick(const protocol::Request& request);
protocol::Reply handleCombo(const protocol::Request& request);
protocol::Reply handleDrag(const protocol::Request& request);
protocol::Reply handleWait(const protocol::Request& request);

}  // namespace jsonl
