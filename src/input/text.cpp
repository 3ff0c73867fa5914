#include "input/input.h"

#include "protocol/reply.h"

#include <algorithm>

namespace input {

static constexpr size_t chunkUnits = 16;

static bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Written here because the standard library's UTF-8 to UTF-16 converters are deprecated and the
// text reaching this point is already repaired UTF-8; a stray ill-formed byte still becomes
// U+FFFD rather than being dropped.
std::u16string utf16(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (lead >= 0xF5) length = 0;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (valid && ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
                      (length == 4 && (point < 0x10000 || point > 0x10FFFF))))
            valid = false;
        if (!valid) {
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
        i += length;
    }
    return units;
}

// A run ends one unit early rather than between the halves of a surrogate pair, which would
// deliver each half on its own and corrupt the character.
std::vector<std::u16string_view> textChunks(std::u16string_view units)
{
    std::vector<std::u16string_view> chunks;
    size_t start = 0;
    while (start < units.size()) {
        size_t length = std::min(chunkUnits, units.size() - start);
        if (length == chunkUnits && start + length < units.size() && isHighSurrogate(units[start + length - 1]))
            --length;
        chunks.push_back(units.substr(start, length));
        start += length;
    }
    return chunks;
}

void typeText(std::string_view text)
{
    const std::u16string units = utf16(text);
    for (std::u16string_view chunk : textChunks(units)) {
        for (const bool down : {true, false}) {
            platform::EventRef event = platform::createKeyboardEvent(eventSource.get(), 0, down);
            if (!event) continue;
            platform::keyboardSetUnicodeString(*event, chunk);
            // Typed text carries no modifiers, whatever "key" requests hold down.
            postEvent(std::move(event), 0);
        }
    }
}

protocol::Reply handleText(const protocol::Request& request)
{
    typeText(protocol::readText(request, "text").value_or(""));
    platform::flushEvents();
    if (auto failure = platform::takeTextFailure()) return protocol::failure(std::move(*failure));
    return protocol::ok();
}

}  // namespace input
