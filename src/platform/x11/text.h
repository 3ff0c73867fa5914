// Window text in the X encodings other than UTF-8 and Latin-1.
#pragma once

#include <optional>
#include <string>

namespace x11 {

// COMPOUND_TEXT (ISO 2022 with the X charset designations) as UTF-8; nothing when it cannot be
// converted. A conversion opens an Xlib display of its own the first time.
std::optional<std::string> compoundTextToUtf8(const std::string& text);

}  // namespace x11
