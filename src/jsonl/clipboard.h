// The JSON-lines handler of "clipboard".
#pragma once

#include "protocol/json.h"

namespace jsonl {

// "clipboard": without "text" replies the clipboard's text; with it puts that text on the
// clipboard.
protocol::Reply handleClipboard(const protocol::Request& request);

}  // namespace jsonl
