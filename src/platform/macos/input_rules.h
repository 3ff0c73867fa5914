// How synthesised input is made on macOS, in plain C++ over the thin Quartz layer (quartz.h):
// virtual key codes for key names, event flags for modifiers, event types for buttons and drags,
// media keys as system-defined events, text as Unicode strings on virtual key 0, wheel amounts
// in pixels. Each function is the macOS side of the seam function of the same name.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"
#include "platform/input.h"
#include "platform/macos/key_names.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macos {

// Quartz's mouse event types and buttons.
enum MouseEventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};
enum MouseButton : int { mouseButtonLeft = 0, mouseButtonRight = 1, mouseButtonCenter = 2 };

// The event flags of a set of modifiers (the masks of platform_keys.h).
uint64_t eventFlags(platform::Modifiers modifiers);
// The UTF-16 code units of UTF-8 text; a byte that starts no well-formed character is U+FFFD.
std::u16string utf16(std::string_view text);
// The text cut into runs of at most 16 units (what one keyboard event carries), never between
// the halves of a surrogate pair.
std::vector<std::u16string_view> textChunks(std::u16string_view units);
// Wheel amounts in the controller's units (120 a notch) as pixels, 40 a notch, truncated toward
// zero and held at the limits of 32 bits.
int32_t wheelPixels(int64_t amount);

void openInput();
platform::Result<platform::Point> pointerPosition();
platform::Status movePointer(platform::Point to, platform::HeldButtons held, platform::Modifiers modifiers);
platform::Status pressButton(platform::Button button, bool down, int64_t clickCount, platform::Modifiers modifiers);
platform::Status turnWheel(int64_t vertical, int64_t horizontal, platform::Modifiers modifiers);
platform::Status pressKey(std::string_view name, bool down, platform::Modifiers modifiers);
std::optional<platform::PlatformKey> keyNamed(std::string_view name);
platform::Status pressPlatformKey(uint32_t code, bool down, platform::Modifiers modifiers);
platform::Status typeText(std::string_view text);
platform::Status pressMediaKey(std::string_view name, bool down);
void flushInput();

}  // namespace macos
