// The clipboard's text, read and set on a controller's behalf.
#pragma once

#include "channel/json.h"

namespace clipboard {

// "clipboard": without "text" replies the clipboard's text; with it puts that text on the
// clipboard. The text is never kept anywhere but in memory and what is pasted.
channel::Reply handleClipboard(const channel::Request& request);

}  // namespace clipboard
