#include "platform/macos/input_rules.h"

#include "platform/macos/platform_keys.h"
#include "platform/macos/quartz.h"
#include "protocol/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using platform::Failure;
using platform::Fault;
using platform::Modifier;
using platform::Point;
using platform::Status;

// Where the last pointer event posted since the last flush put the pointer: a flush waits until
// the window server has it there, so that the next request sees the move.
std::optional<Point> awaitedLocation;

constexpr size_t chunkUnits = 16;

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

Failure noEvent()
{
    return platform::failure(Fault::failed, "no event could be made");
}

// A whole number of a double for an event field, truncated toward zero and held at the limits.
int64_t saturatingInt64(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (value < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Posts a mouse event; buttons and moves both place the pointer.
Status postPointerEvent(const macos::quartz::MouseEvent& event)
{
    if (!macos::quartz::postMouse(event)) return noEvent();
    awaitedLocation = event.position;
    return {};
}

// A key event by virtual key code with the flags of the modifiers.
Status postCode(uint16_t code, bool down, platform::Modifiers modifiers)
{
    if (!macos::quartz::postKey(code, down, macos::eventFlags(modifiers), {})) return noEvent();
    return {};
}

}  // namespace

namespace macos {

uint64_t eventFlags(platform::Modifiers modifiers)
{
    uint64_t flags = 0;
    if (modifiers.has(Modifier::shift)) flags |= shiftMask;
    if (modifiers.has(Modifier::control)) flags |= controlMask;
    if (modifiers.has(Modifier::alt)) flags |= alternateMask;
    if (modifiers.has(Modifier::meta)) flags |= commandMask;
    if (modifiers.has(Modifier::capsLock)) flags |= alphaShiftMask;
    return flags;
}

// Written here because the standard library's UTF-8 to UTF-16 converters are deprecated; the
// characters come from the shared decoder, so a stray ill-formed byte becomes U+FFFD, not nothing.
std::u16string utf16(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    for (char32_t point : protocol::decodeUtf8(text)) {
        if (point >= 0x10000) {
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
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

int32_t wheelPixels(int64_t amount)
{
    const double pixels = static_cast<double>(amount) / 120.0 * 40.0;
    if (pixels >= 0x1p31) return std::numeric_limits<int32_t>::max();
    if (pixels <= -0x1p31 - 1) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(pixels);
}

void openInput()
{
    quartz::openSource();
}

platform::Result<Point> pointerPosition()
{
    const auto location = quartz::pointerLocation();
    if (!location) return noEvent();
    return *location;
}

// A move with buttons held is the drag of the first of left, right and middle held; the event's
// button is the last of them, as the system reports a drag of several.
Status movePointer(Point to, platform::HeldButtons held, platform::Modifiers modifiers)
{
    quartz::MouseEvent event;
    event.type = held.left ? leftMouseDragged : held.right ? rightMouseDragged : held.middle ? otherMouseDragged : mouseMoved;
    event.button = held.right ? mouseButtonRight : held.middle ? mouseButtonCenter : mouseButtonLeft;
    event.position = to;
    // The deltas say how far the pointer went from where it was.
    if (const auto from = quartz::pointerLocation()) {
        event.deltaX = saturatingInt64(to.x - from->x);
        event.deltaY = saturatingInt64(to.y - from->y);
    }
    event.flags = eventFlags(modifiers);
    return postPointerEvent(event);
}

Status pressButton(platform::Button button, bool down, int64_t clickCount, platform::Modifiers modifiers)
{
    quartz::MouseEvent event;
    switch (button) {
    case platform::Button::left:
        event.type = down ? leftMouseDown : leftMouseUp;
        event.button = mouseButtonLeft;
        break;
    case platform::Button::right:
        event.type = down ? rightMouseDown : rightMouseUp;
        event.button = mouseButtonRight;
        break;
    case platform::Button::middle:
        event.type = down ? otherMouseDown : otherMouseUp;
        event.button = mouseButtonCenter;
        break;
    }
    // At the pointer; where it cannot be read, at the origin.
    event.position = quartz::pointerLocation().value_or(Point{});
    event.clickState = clickCount;
    event.flags = eventFlags(modifiers);
    return postPointerEvent(event);
}

Status turnWheel(int64_t vertical, int64_t horizontal, platform::Modifiers modifiers)
{
    if (!quartz::postScroll(wheelPixels(vertical), wheelPixels(horizontal), eventFlags(modifiers))) return noEvent();
    return {};
}

Status pressKey(std::string_view name, bool down, platform::Modifiers modifiers)
{
    const auto code = virtualKey(name);
    if (!code) return platform::failure(Fault::invalid, "unknown key: " + std::string(name));
    return postCode(*code, down, modifiers);
}

std::optional<platform::PlatformKey> keyNamed(std::string_view name)
{
    const PlatformKey* key = platformKey(name);
    if (!key) return std::nullopt;
    platform::PlatformKey found{key->code, std::nullopt};
    // The key's flag is the modifier it holds down.
    for (const Modifier modifier : platform::allModifiers)
        if (key->modifierFlag != 0 && eventFlags(platform::Modifiers::of({modifier})) == key->modifierFlag) found.modifier = modifier;
    return found;
}

// A platform key's code is its virtual key code.
Status pressPlatformKey(uint32_t code, bool down, platform::Modifiers modifiers)
{
    if (code > 0xFFFF) return platform::failure(Fault::invalid, "no such key");
    return postCode(static_cast<uint16_t>(code), down, modifiers);
}

// Text goes as the characters themselves: virtual key 0 pressed and released with each run as
// its Unicode string, without flags. A run that cannot be made is skipped.
Status typeText(std::string_view text)
{
    const std::u16string units = utf16(text);
    bool all = true;
    for (std::u16string_view chunk : textChunks(units))
        for (const bool down : {true, false}) all = quartz::postKey(0, down, 0, chunk) && all;
    if (!all) return noEvent();
    return {};
}

// Media keys travel as system-defined events of subtype 8: the key type in the upper bits of
// data1 and the key state (0xa00 down, 0xb00 up) in its low 16 bits and in the modifier flags;
// no source and no held modifiers.
Status pressMediaKey(std::string_view name, bool down)
{
    const auto type = mediaKeyType(name);
    if (!type) return platform::failure(Fault::invalid, "unknown media key: " + std::string(name));
    const int64_t state = down ? mediaKeyDown : mediaKeyUp;
    if (!quartz::postSystemDefined(static_cast<uint64_t>(state), mediaKeySubtype, *type * 65536 + state, -1)) return noEvent();
    return {};
}

// CGEventPost hands each event to the system's input stream as it is called; what can lag is the
// window server's idea of where the pointer is.
void flushInput()
{
    if (const auto awaited = std::exchange(awaitedLocation, std::nullopt)) quartz::waitForPointerAt(*awaited);
}

}  // namespace macos
