/*
 * Sends text through input::typeText and through JSON request lines, then checks what the
 * simulated desktop received. Posted events show how the text was split and which flags it
 * carried, while the desktop's typed total keeps growing across the requests of a test.
 */
#include "input_fixture.h"

#include <string>
#include <vector>

using Kind = sim::InputEvent::Kind;

TEST_F(InputTest, TextIsTypedWholeWithoutTheHeldModifiers)
{
    input::key("shift", true);
    input::key("capslock", true);
    takePosted();
    std::string text;
    // Three rounds of the five characters, so tabs and newlines fall inside the text; with the
    // four-byte emoji and the z it is 20 bytes and must still arrive as one event.
    for (int i = 0; i < 15; ++i) text += "ab\tc\n"[i % 5];
    text += "\xF0\x9F\x98\x80z";
    EXPECT_TRUE(input::typeText(text));
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].kind, Kind::text);
    EXPECT_EQ(posted[0].text, text);
    EXPECT_EQ(posted[0].modifiers, noModifiers);
    EXPECT_EQ(desk().typed, text);
    EXPECT_EQ(desk().flushes, 1);
    EXPECT_EQ(held().modifiers, shift | capsLock);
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
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].text, "hi\u00E9\U0001F600");
    desk().failEventCreation = true;
    EXPECT_EQ(request(R"({"op":"text","text":"abc"})"), R"({"ok":true})");
    desk().failEventCreation = false;
    desk().textFailure = "the keyboard layout changed while typing";
    // The test sets the failure once and does not clear it, so the success of the next request
    // shows that the reason is reported a single time.
    EXPECT_EQ(request(R"({"op":"text","text":"abc"})"),
              R"({"error":"the keyboard layout changed while typing","ok":false})");
    EXPECT_EQ(request(R"({"op":"text","text":"abc"})"), R"({"ok":true})");
    EXPECT_EQ(desk().typed, "hi\u00E9\U0001F600abcabc");
}
