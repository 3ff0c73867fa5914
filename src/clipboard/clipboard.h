// The clipboard's text, read and set on a controller's behalf.
#pragma once

#include "protocol/json.h"

namespace clipboard {

// "clipboard": without "text" replies the clipboard's text; with it puts that text on the
// clipboard. The text is never kept anywhere but in memory and what is pasted.
protocol::Reply handleClipboard(const protocol::Request& request);

}  // namespace clipboard
