#include "input_fixture.h"

#include <string>
#include <vector>

using Kind = sim::PostedEvent::Kind;

static std::vector<size_t> chunkSizes(const std::u16string& units)
{
    std::vector<size_t> sizes;
    for (const auto chunk : input::textChunks(units)) sizes.push_back(chunk.size());
    return sizes;
}

TEST_F(InputTest, TextIsCutIntoRunsOfSixteenUnitsKeepingSurrogatePairsWhole)
{
    const std::u16string emoji = u"\U0001F600";
    struct Case {
        std::u16string units;
        std::vector<size_t> sizes;
    } cases[] = {
        {u"", {}},
        {u"hello", {5}},
        {std::u16string(15, u'x'), {15}},
        {std::u16string(16, u'x'), {16}},
        {std::u16string(17, u'x'), {16, 1}},
        {std::u16string(40, u'x'), {16, 16, 8}},
        // The 16th unit would be a high surrogate: that run holds 15.
        {std::u16string(15, u'x') + emoji, {15, 2}},
        {std::u16string(15, u'x') + emoji + std::u16string(14, u'y'), {15, 16}},
        {std::u16string(14, u'x') + emoji, {16}},
        {std::u16string(16, u'x') + emoji, {16, 2}},
        {std::u16string(1, u'x') + emoji + emoji + emoji + emoji + emoji + emoji + emoji + emoji, {15, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chunkSizes(c.units), c.sizes) << c.units.size();
        std::u16string joined;
        for (const auto chunk : input::textChunks(c.units)) joined += chunk;
        EXPECT_EQ(joined, c.units);
    }
    // Only emoji: every run is whole pairs.
    std::u16string pairs;
    for (int i = 0; i < 20; ++i) pairs += emoji;
    EXPECT_EQ(chunkSizes(pairs), (std::vector<size_t>{16, 16, 8}));
}

TEST_F(InputTest, Utf8BecomesUtf16Units)
{
    EXPECT_EQ(input::utf16("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\n"), u"a\u00E9\u4E2D\U0001F600\n");
    // Stray bytes never reach here through the channel, but still do not vanish.
    EXPECT_EQ(input::utf16("a\xFF" "b\xE4\xB8"), u"a\uFFFDb\uFFFD\uFFFD");
    EXPECT_EQ(input::utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST_F(InputTest, EachRunIsOnePressAndOneReleaseWithoutFlags)
{
    input::key("shift", true);
    input::key("capslock", true);
    takePosted();
    std::string text;
    for (int i = 0; i < 15; ++i) text += "ab\tc\n"[i % 5];
    text += "\xF0\x9F\x98\x80z";  // an emoji straddling the 16th unit
    input::typeText(text);
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 4u);
    const std::u16string expected[] = {input::utf16(text.substr(0, 15)), input::utf16(text.substr(15))};
    for (size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].kind, Kind::keyboard);
        EXPECT_EQ(posted[i].virtualKey, 0);
        EXPECT_EQ(posted[i].keyDown, i % 2 == 0);
        EXPECT_EQ(posted[i].flags, 0u);
        EXPECT_TRUE(posted[i].text == expected[i / 2]) << i;
    }
    EXPECT_EQ(input::eventFlags, input::kCGEventFlagMaskShift | input::kCGEventFlagMaskAlphaShift);
}

// A text request succeeds unless the platform says the text may not have arrived as sent; then
// it fails with the platform's reason, once.
TEST_F(InputTest, TextRequestsSucceedUnlessTheTextMayNotHaveArrived)
{
    for (const char* line : {R"({"op":"text"})", R"({"op":"text","text":5})", R"({"op":"text","text":""})"})
        EXPECT_EQ(request(line), R"({"ok":true})") << line;
    EXPECT_TRUE(desk().posted.empty());
    EXPECT_EQ(request(R"({"op":"text","text":"hi\u00e9\ud83d\ude00"})"), R"({"ok":true})");
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(posted[0].text == u"hi\u00E9\U0001F600");
    desk().failEventCreation = true;
    EXPECT_EQ(request(R"({"op":"text","text":"abc"})"), R"({"ok":true})");
    desk().failEventCreation = false;
    desk().textFailure = "the keyboard layout changed while typing";
    EXPECT_EQ(request(R"({"op":"text","text":"abc"})"),
              R"({"error":"the keyboard layout changed while typing","ok":false})");
    EXPECT_EQ(request(R"({"op":"text","text":"abc"})"), R"({"ok":true})");
}
