// The macOS back end's input rules, against a fake of the thin Quartz layer that keeps every
// event the rules made.
#include "platform/macos/input_rules.h"
#include "platform/macos/quartz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One event as the Quartz layer was asked to make it.
struct Made {
    enum class Kind { mouse, key, scroll, systemDefined } kind = Kind::mouse;
    macos::quartz::MouseEvent mouse;
    uint16_t virtualKey = 0;
    bool down = false;
    uint64_t flags = 0;
    std::u16string text;
    int32_t vertical = 0, horizontal = 0;
    uint64_t modifierFlags = 0;
    int16_t subtype = 0;
    int64_t data1 = 0, data2 = 0;
};

struct FakeQuartz {
    std::vector<Made> made;
    std::optional<platform::Point> pointer = platform::Point{};
    bool failEvents = false;
    int sources = 0;
    std::vector<platform::Point> waits;
};

FakeQuartz fake;

using platform::Modifier;
using platform::Modifiers;

std::vector<Made> takeMade()
{
    return std::exchange(fake.made, {});
}

// Keeps an event the layer was asked to post; false, keeping nothing, while events fail.
bool record(const Made& made)
{
    if (fake.failEvents) return false;
    fake.made.push_back(made);
    return true;
}

// The one event made since the last look; a default one, failing the test, when there was not
// exactly one.
Made single()
{
    const auto made = takeMade();
    EXPECT_EQ(made.size(), 1u);
    return made.size() == 1 ? made[0] : Made{};
}

class MacosInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = FakeQuartz{};
        macos::flushInput();
        fake.waits.clear();
    }
};

}  // namespace

namespace macos::quartz {

void openSource()
{
    ++fake.sources;
}

std::optional<platform::Point> pointerLocation()
{
    return fake.pointer;
}

bool postMouse(const MouseEvent& event)
{
    Made made;
    made.mouse = event;
    made.flags = event.flags;
    if (!record(made)) return false;
    fake.pointer = event.position;
    return true;
}

bool postKey(uint16_t virtualKey, bool down, uint64_t flags, std::u16string_view text)
{
    Made made;
    made.kind = Made::Kind::key;
    made.virtualKey = virtualKey;
    made.down = down;
    made.flags = flags;
    made.text = text;
    return record(made);
}

bool postScroll(int32_t vertical, int32_t horizontal, uint64_t flags)
{
    Made made;
    made.kind = Made::Kind::scroll;
    made.vertical = vertical;
    made.horizontal = horizontal;
    made.flags = flags;
    return record(made);
}

bool postSystemDefined(uint64_t modifierFlags, int16_t subtype, int64_t data1, int64_t data2)
{
    Made made;
    made.kind = Made::Kind::systemDefined;
    made.modifierFlags = modifierFlags;
    made.subtype = subtype;
    made.data1 = data1;
    made.data2 = data2;
    return record(made);
}

void waitForPointerAt(platform::Point point)
{
    fake.waits.push_back(point);
}

double systemUptime()
{
    return 0;
}

double doubleClickInterval()
{
    return 0.5;
}

}  // namespace macos::quartz

TEST_F(MacosInput, KeyNamesAreVirtualKeysOfTheAnsiKeyboard)
{
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {{"a", 0},       {"b", 11},   {"enter", 36}, {"esc", 53},     {"f4", 118},  {"up", 126},
                 {"delete", 117}, {"backspace", 51}, {"x", 7}, {"shift", 56}, {"ctrl", 59}, {"alt", 58},
                 {"meta", 55},   {"capslock", 57}, {"f1", 122}, {"t", 17},    {"q", 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(macos::virtualKey(c.name), c.code) << c.name;
        for (const bool down : {true, false}) {
            EXPECT_TRUE(macos::pressKey(c.name, down, {}));
            const Made made = single();
            EXPECT_EQ(made.kind, Made::Kind::key);
            EXPECT_EQ(made.virtualKey, c.code) << c.name;
            EXPECT_EQ(made.down, down);
            EXPECT_TRUE(made.text.empty());
        }
    }
    for (const char* missing : {"Shift", "F1", " a", "", "volumeup", "kp1"}) {
        EXPECT_FALSE(macos::virtualKey(missing)) << missing;
        const auto pressed = macos::pressKey(missing, true, {});
        ASSERT_FALSE(pressed) << missing;
        EXPECT_EQ(pressed.error().code, platform::Fault::invalid);
    }
    EXPECT_TRUE(takeMade().empty());
}

TEST_F(MacosInput, ModifiersAreEventFlags)
{
    struct Case {
        Modifiers modifiers;
        uint64_t flags;
    } cases[] = {
        {{}, 0},
        {Modifiers::of({Modifier::shift}), 0x20000},
        {Modifiers::of({Modifier::control}), 0x40000},
        {Modifiers::of({Modifier::alt}), 0x80000},
        {Modifiers::of({Modifier::meta}), 0x100000},
        {Modifiers::of({Modifier::capsLock}), 0x10000},
        {Modifiers::of({Modifier::shift, Modifier::control, Modifier::alt, Modifier::meta, Modifier::capsLock}), 0x1F0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(macos::eventFlags(c.modifiers), c.flags);
        // Keys, buttons, moves and wheels all carry them.
        EXPECT_TRUE(macos::pressKey("f1", true, c.modifiers));
        EXPECT_TRUE(macos::pressButton(platform::Button::left, true, 1, c.modifiers));
        EXPECT_TRUE(macos::movePointer({1, 1}, {}, c.modifiers));
        EXPECT_TRUE(macos::turnWheel(120, 0, c.modifiers));
        for (const Made& made : takeMade()) EXPECT_EQ(made.flags, c.flags);
    }
}

TEST_F(MacosInput, MediaKeysAreSystemDefinedEventsWithoutFlags)
{
    struct Case {
        const char* name;
        bool down;
        int64_t data1;
    } cases[] = {
        {"volumeup", true, 0xa00},          {"volumeup", false, 0xb00},         {"volumedown", true, 0x10a00},
        {"volumemute", true, 0x70a00},      {"mediaplaypause", true, 0x100a00}, {"mediaplaypause", false, 0x100b00},
        {"medianext", false, 0x110b00},     {"mediaprev", true, 0x120a00},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(macos::pressMediaKey(c.name, c.down));
        const Made made = single();
        EXPECT_EQ(made.kind, Made::Kind::systemDefined);
        EXPECT_EQ(made.data1, c.data1) << c.name;
        EXPECT_EQ(made.modifierFlags, c.down ? 0xa00u : 0xb00u);
        EXPECT_EQ(made.subtype, 8);
        EXPECT_EQ(made.data2, -1);
    }
    EXPECT_EQ(macos::mediaKeyType("mediaprev"), 18);
    EXPECT_FALSE(macos::pressMediaKey("mute", true));
}

TEST_F(MacosInput, ButtonsAreMouseEventsWithTheirClickState)
{
    struct Case {
        platform::Button button;
        bool down;
        int type;
        int quartzButton;
    } cases[] = {
        {platform::Button::left, true, macos::leftMouseDown, macos::mouseButtonLeft},
        {platform::Button::left, false, macos::leftMouseUp, macos::mouseButtonLeft},
        {platform::Button::right, true, macos::rightMouseDown, macos::mouseButtonRight},
        {platform::Button::right, false, macos::rightMouseUp, macos::mouseButtonRight},
        {platform::Button::middle, true, macos::otherMouseDown, macos::mouseButtonCenter},
        {platform::Button::middle, false, macos::otherMouseUp, macos::mouseButtonCenter},
    };
    fake.pointer = platform::Point{12.5, 7.25};
    int64_t count = 0;
    for (const Case& c : cases) {
        EXPECT_TRUE(macos::pressButton(c.button, c.down, ++count, {}));
        const Made made = single();
        EXPECT_EQ(made.mouse.type, c.type);
        EXPECT_EQ(made.mouse.button, c.quartzButton);
        EXPECT_EQ(made.mouse.position.x, 12.5);
        EXPECT_EQ(made.mouse.position.y, 7.25);
        EXPECT_EQ(made.mouse.clickState, count);
    }
    // Where the pointer cannot be read, at the origin; no event fails the press.
    fake.pointer.reset();
    EXPECT_TRUE(macos::pressButton(platform::Button::left, true, 1, {}));
    EXPECT_EQ(single().mouse.position.x, 0);
    fake.failEvents = true;
    EXPECT_FALSE(macos::pressButton(platform::Button::left, true, 1, {}));
}

TEST_F(MacosInput, MovesChooseTheDragTypeAndButtonAndCarryTheDeltas)
{
    struct Case {
        platform::HeldButtons held;
        int type;
        int button;
    } cases[] = {
        {{}, macos::mouseMoved, macos::mouseButtonLeft},
        {{true, false, false}, macos::leftMouseDragged, macos::mouseButtonLeft},
        {{false, true, false}, macos::rightMouseDragged, macos::mouseButtonRight},
        {{false, false, true}, macos::otherMouseDragged, macos::mouseButtonCenter},
        {{true, true, false}, macos::leftMouseDragged, macos::mouseButtonRight},
        {{true, false, true}, macos::leftMouseDragged, macos::mouseButtonCenter},
        {{false, true, true}, macos::rightMouseDragged, macos::mouseButtonRight},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(macos::movePointer({1, 1}, c.held, {}));
        const Made made = single();
        EXPECT_EQ(made.mouse.type, c.type);
        EXPECT_EQ(made.mouse.button, c.button);
    }
    // The deltas: how far from where the pointer was, truncated and held at the limits.
    struct Move {
        platform::Point from, to;
        int64_t deltaX, deltaY;
    } moves[] = {
        {{100, 100}, {102.7, 97.3}, 2, -2},
        {{100, 100}, {100, 100}, 0, 0},
        {{0, 0}, {1e300, -1e300}, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()},
    };
    for (const Move& m : moves) {
        fake.pointer = m.from;
        EXPECT_TRUE(macos::movePointer(m.to, {}, {}));
        const Made made = single();
        EXPECT_EQ(made.mouse.position.x, m.to.x);
        EXPECT_EQ(made.mouse.deltaX, m.deltaX);
        EXPECT_EQ(made.mouse.deltaY, m.deltaY);
        EXPECT_FALSE(made.mouse.clickState);
    }
    // A flush waits for the pointer to reach the last place an event put it, once.
    macos::flushInput();
    macos::flushInput();
    ASSERT_EQ(fake.waits.size(), 1u);
    EXPECT_EQ(fake.waits[0].x, 1e300);
}

TEST_F(MacosInput, WheelAmountsAreScaledToPixels)
{
    constexpr int32_t max32 = std::numeric_limits<int32_t>::max(), min32 = std::numeric_limits<int32_t>::min();
    struct Case {
        int64_t v, h;
        int32_t vertical, horizontal;
    } cases[] = {
        {120, 0, 40, 0},     {3, 0, 1, 0},          {1, 2, 0, 0},           {100, 0, 33, 0},
        {121, 0, 40, 0},     {-3, 0, -1, 0},        {-120, 0, -40, 0},      {360, 0, 120, 0},
        {120, -240, 40, -80}, {6442450943, -6442450946, 2147483647, -2147483648},
        {6442450944, -6442450947, max32, min32},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), max32, min32},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(macos::turnWheel(c.v, c.h, {}));
        const Made made = single();
        EXPECT_EQ(made.kind, Made::Kind::scroll);
        EXPECT_EQ(made.vertical, c.vertical) << c.v;
        EXPECT_EQ(made.horizontal, c.horizontal) << c.h;
    }
}

TEST_F(MacosInput, TextIsCutIntoRunsOfSixteenUnitsKeepingSurrogatePairsWhole)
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
    const auto sizes = [](const std::u16string& units) {
        std::vector<size_t> out;
        for (const auto chunk : macos::textChunks(units)) out.push_back(chunk.size());
        return out;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sizes(c.units), c.sizes) << c.units.size();
        std::u16string joined;
        for (const auto chunk : macos::textChunks(c.units)) joined += chunk;
        EXPECT_EQ(joined, c.units);
    }
    // Only emoji: every run is whole pairs.
    std::u16string pairs;
    for (int i = 0; i < 20; ++i) pairs += emoji;
    EXPECT_EQ(sizes(pairs), (std::vector<size_t>{16, 16, 8}));
}

TEST_F(MacosInput, Utf8BecomesUtf16Units)
{
    struct Case {
        const char* utf8;
        std::u16string units;
    } cases[] = {
        {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\n", u"a\u00E9\u4E2D\U0001F600\n"},
        // Stray bytes never reach here through the channel, but still do not vanish.
        {"a\xFF" "b\xE4\xB8", u"a\uFFFDb\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_TRUE(macos::utf16(c.utf8) == c.units) << c.utf8;
}

TEST_F(MacosInput, EachRunIsOnePressAndOneReleaseOfKeyZeroWithoutFlags)
{
    std::string text;
    for (int i = 0; i < 15; ++i) text += "ab\tc\n"[i % 5];
    text += "\xF0\x9F\x98\x80z";  // an emoji straddling the 16th unit
    EXPECT_TRUE(macos::typeText(text));
    const auto made = takeMade();
    ASSERT_EQ(made.size(), 4u);
    const std::u16string expected[] = {macos::utf16(text.substr(0, 15)), macos::utf16(text.substr(15))};
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].kind, Made::Kind::key);
        EXPECT_EQ(made[i].virtualKey, 0);
        EXPECT_EQ(made[i].down, i % 2 == 0);
        EXPECT_EQ(made[i].flags, 0u);
        EXPECT_TRUE(made[i].text == expected[i / 2]) << i;
    }
    EXPECT_TRUE(macos::typeText(""));
    EXPECT_TRUE(takeMade().empty());
}

TEST_F(MacosInput, PlatformKeysByTheirX11NamesHoldTheirModifiers)
{
    struct Case {
        const char* name;
        uint32_t code;
        std::optional<Modifier> modifier;
    } cases[] = {
        {"Return", 0x24, std::nullopt},
        {"Control_R", 0x3E, Modifier::control},
        {"Super_R", 0x36, Modifier::meta},
        {"Caps_Lock", 0x39, Modifier::capsLock},
    };
    for (const Case& c : cases) {
        const auto key = macos::keyNamed(c.name);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->code, c.code) << c.name;
        EXPECT_EQ(key->modifier, c.modifier) << c.name;
    }
    EXPECT_FALSE(macos::keyNamed("return"));
    EXPECT_TRUE(macos::pressPlatformKey(0x45, true, Modifiers::of({Modifier::shift})));
    const Made made = single();
    EXPECT_EQ(made.virtualKey, 0x45);
    EXPECT_EQ(made.flags, 0x20000u);
    EXPECT_FALSE(macos::pressPlatformKey(0x10000, true, {}));
}
