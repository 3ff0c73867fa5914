// UTF-8 repair for text that crosses the channel: request lines and reply strings.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

bool isValidUtf8(std::string_view text);

// Appends text to out with every ill-formed sequence replaced by U+FFFD, one replacement per
// maximal ill-formed subpart, as decoders commonly do.
void appendRepairedUtf8(std::string_view text, std::string& out);

// Repairs text in place; a no-op for valid text.
void repairUtf8(std::string& text);

}  // namespace protocol
