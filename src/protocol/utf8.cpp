#include "protocol/utf8.h"

#include <simdjson.h>

namespace protocol {

// Length of the well-formed sequence starting at text[i], or 0 when it is ill-formed; in that
// case *subpart is the length of the maximal ill-formed subpart to replace.
static size_t sequenceLength(std::string_view text, size_t i, size_t* subpart)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t need;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        *subpart = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (i + k >= text.size() || byte(i + k) < lo || byte(i + k) > hi) {
            *subpart = k;
            return 0;
        }
    }
    return need + 1;
}

bool isValidUtf8(std::string_view text)
{
    return simdjson::validate_utf8(text.data(), text.size());
}

void appendRepairedUtf8(std::string_view text, std::string& out)
{
    if (isValidUtf8(text)) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + text.size() + 16);
    size_t i = 0;
    while (i < text.size()) {
        size_t subpart = 0;
        const size_t length = sequenceLength(text, i, &subpart);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            i += subpart;
        }
    }
}

// Written here because the standard library's UTF-8 converters are deprecated, and so that the
// replacement rule is the one the repair above follows.
std::u32string decodeUtf8(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t subpart = 0;
        const size_t length = sequenceLength(text, i, &subpart);
        if (length == 0) {
            out.push_back(U'\uFFFD');
            i += subpart;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(point);
        i += length;
    }
    return out;
}

void repairUtf8(std::string& text)
{
    if (isValidUtf8(text)) return;
    std::string repaired;
    appendRepairedUtf8(text, repaired);
    text = std::move(repaired);
}

}  // namespace protocol
