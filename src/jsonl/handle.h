// The dispatcher: routes a request by its "op" to the operation of that name.
#pragma once

#include "protocol/json.h"

namespace jsonl {

using protocol::Reply;
using protocol::Request;

// One reply for one request; never fails.
Reply handle(const Request& request);

}  // namespace jsonl
