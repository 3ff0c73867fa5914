#include "protocol/base64.h"

#include <cstdint>

namespace protocol {

static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// No Debian package offers a fast base64 for C++; this is the plain three-bytes-to-four loop,
// writing into a buffer sized for the worst case (every output character an escaped solidus).
void appendBase64(std::string_view bytes, std::string& out, bool escapeSolidus)
{
    const size_t groups = (bytes.size() + 2) / 3;
    const size_t start = out.size();
    out.resize(start + groups * 4 * (escapeSolidus ? 2 : 1));
    char* p = out.data() + start;
    const auto put = [&](unsigned index) {
        const char c = alphabet[index & 63];
        if (escapeSolidus && c == '/') *p++ = '\\';
        *p++ = c;
    };
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        put(v >> 18);
        put(v >> 12);
        put(v >> 6);
        put(v);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
        put(v >> 18);
        put(v >> 12);
        if (rest == 2) put(v >> 6); else *p++ = '=';
        *p++ = '=';
    }
    out.resize(static_cast<size_t>(p - out.data()));
}

std::string base64(std::string_view bytes)
{
    std::string out;
    appendBase64(bytes, out);
    return out;
}

}  // namespace protocol
