// UTF-8 repair for text that crosses the channel (request lines and reply strings), and decoding
// for the back ends that type text character by character.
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

// The characters of text, each ill-formed sequence becoming one U+FFFD as appendRepairedUtf8
// replaces it, so text and its repair decode alike.
std::u32string decodeUtf8(std::string_view text);

}  // namespace protocol
