// The input seam on macOS: the rules in input_rules.cpp over the Quartz layer.
#include "platform/input.h"

#include "platform/macos/input_rules.h"
#include "platform/macos/quartz.h"

namespace platform {

void openInput()
{
    macos::openInput();
}

Result<Point> pointerPosition()
{
    return macos::pointerPosition();
}

Status movePointer(Point to, HeldButtons held, Modifiers modifiers)
{
    return macos::movePointer(to, held, modifiers);
}

Status pressButton(Button button, bool down, int64_t clickCount, Modifiers modifiers)
{
    return macos::pressButton(button, down, clickCount, modifiers);
}

Status turnWheel(int64_t vertical, int64_t horizontal, Modifiers modifiers)
{
    return macos::turnWheel(vertical, horizontal, modifiers);
}

Status pressKey(std::string_view name, bool down, Modifiers modifiers)
{
    return macos::pressKey(name, down, modifiers);
}

std::optional<PlatformKey> keyNamed(std::string_view name)
{
    return macos::keyNamed(name);
}

Status pressPlatformKey(uint32_t code, bool down, Modifiers modifiers)
{
    return macos::pressPlatformKey(code, down, modifiers);
}

Status typeText(std::string_view text)
{
    return macos::typeText(text);
}

Status pressMediaKey(std::string_view name, bool down)
{
    return macos::pressMediaKey(name, down);
}

void flushInput()
{
    macos::flushInput();
}

// No watcher on macOS yet: keys and buttons posted at the HID tap that were down when the agent
// was killed stay down there.
void startReleaseWatcher() {}
void stopReleaseWatcher() {}

// Text is posted as the characters themselves, with nothing bound or kept.
std::optional<std::string> takeTextFailure()
{
    return std::nullopt;
}

void forgetTypedText() {}

double systemUptime()
{
    return macos::quartz::systemUptime();
}

double doubleClickInterval()
{
    return macos::quartz::doubleClickInterval();
}

}  // namespace platform
