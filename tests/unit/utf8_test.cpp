#include "protocol/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace protocol;

// Each ill-formed sequence is one U+FFFD, as the repair of request lines and replies makes it, so
// typing a text and typing its repair give the same characters.
TEST(Utf8, DecodesCharactersAndReplacesWhatRepairReplaces)
{
    const struct {
        const char* name;
        std::string text;
        std::u32string characters;
    } cases[] = {
        {"every length", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\n", U"a\u00E9\u4E2D\U0001F600\n"},
        {"the ends of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         U"\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
        {"empty", "", U""},
        {"overlong two bytes", "\xC0\xAF" "a", U"\uFFFD\uFFFDa"},
        {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80" "b", U"\uFFFD\uFFFD\uFFFDb"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"no lead byte", "\xF5\xFF\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"truncated at the end", "a\xE4\xB8", U"a\uFFFD"},
        {"truncated four bytes, then text", "\xF0\x9F\x98" "b", U"\uFFFDb"},
        {"truncated, then a new character", "\xE2\x82\xC3\xA9", U"\uFFFD\u00E9"},
        {"lone continuation bytes", "\x80\xBF", U"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8(c.text), c.characters) << c.name;
        std::string repaired = c.text;
        repairUtf8(repaired);
        EXPECT_EQ(decodeUtf8(repaired), c.characters) << c.name;
    }
}
