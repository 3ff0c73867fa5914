// The clipboard's text, read and set on a controller's behalf. The text is never kept anywhere
// but in memory and what is pasted.
#pragma once

#include "platform/failure.h"

#include <string>

namespace clipboard {

// The clipboard's text, "" when it holds none; the back end's failure when it cannot be read.
platform::Result<std::string> readText();

// Puts the text on the clipboard; the back end's failure when the clipboard was not taken.
platform::Status writeText(const std::string& text);

}  // namespace clipboard
