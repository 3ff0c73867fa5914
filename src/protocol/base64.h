// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <string>
#include <string_view>

namespace protocol {

// Appends the base64 text of bytes to out. With escapeSolidus each "/" is written as "\/", the
// form a JSON string in a reply line carries, so image data is escaped in the same pass.
void appendBase64(std::string_view bytes, std::string& out, bool escapeSolidus = false);

std::string base64(std::string_view bytes);

}  // namespace protocol
