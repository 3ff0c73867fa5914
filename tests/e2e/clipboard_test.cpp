// The clipboard judged by xclip: text the agent offers is pasted exactly (as UTF-8, Latin-1
// and in INCR pieces when large) while the agent waits for its next request, and text xclip
// offers is read exactly.
#include "rig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') out += std::string("\\") + ch;
        else if (c == '\n') out += "\\n";
        else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else out += ch;
    }
    return out + "\"";
}

std::string paste(const rig::RigDisplay& display, const std::string& target = "UTF8_STRING")
{
    return rig::tool(display, {"xclip", "-selection", "clipboard", "-o", "-t", target});
}

// xclip offers the text from a file and stays in the background to serve it.
void offer(const rig::RigDisplay& display, const std::string& text)
{
    const std::string file = display.dir() + "/offered.txt";
    std::ofstream(file, std::ios::binary) << text;
    rig::tool(display, {"sh", "-c", "xclip -selection clipboard -i " + file + " >/dev/null 2>&1"});
}

// About a megabyte of mixed text: more than one request of the server can carry.
std::string largeText()
{
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "line " + std::to_string(i) + ": Grüße Ελλάδα ✓ 😀\n";
    return text;
}

const std::string unicode = "Grüße, Ελλάδα ✓ 😀\ttab\nsecond line";

TEST(Clipboard, TheAgentsTextIsPastedExactly)
{
    rig::RigDisplay display({.windowManager = false});
    rig::Agent agent(display);
    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":)" + jsonString(unicode) + "}"), R"({"ok":true})");
    // The agent is waiting for its next request: the paste is served all the same.
    EXPECT_EQ(paste(display), unicode);
    EXPECT_EQ(paste(display, "STRING"), "Gr\xfc\xdf" "e, ?????? ? ?\ttab\nsecond line");
    const std::string targets = paste(display, "TARGETS");
    for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "TIMESTAMP"})
        EXPECT_NE(targets.find(target), std::string::npos) << targets;
    EXPECT_EQ(agent.requestJson(R"({"op":"clipboard"})")["text"].str(), unicode);

    const std::string large = largeText();
    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":)" + jsonString(large) + "}"), R"({"ok":true})");
    EXPECT_TRUE(paste(display) == large) << "the large text arrived changed";

    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":""})"), R"({"ok":true})");
    EXPECT_EQ(paste(display), "");
    EXPECT_TRUE(agent.finish().stderrText.empty());
}

TEST(Clipboard, TextOfferedByAnotherApplicationIsReadExactly)
{
    rig::RigDisplay display({.windowManager = false});
    rig::Agent agent(display);
    EXPECT_EQ(agent.request(R"({"op":"clipboard"})"), R"({"text":"","ok":true})");
    ASSERT_EQ(agent.request(R"({"op":"clipboard","text":"the agent's"})"), R"({"ok":true})");

    // xclip takes the clipboard from the agent once its background process is up.
    const auto reads = [&](const std::string& text) {
        return rig::waitUntil([&] { return agent.requestJson(R"({"op":"clipboard"})")["text"].str() == text; });
    };
    offer(display, unicode);
    EXPECT_TRUE(reads(unicode));

    const std::string large = largeText();
    offer(display, large);
    EXPECT_TRUE(reads(large)) << "the large text never arrived unchanged";
    EXPECT_TRUE(agent.finish().stderrText.empty());
}

}  // namespace
