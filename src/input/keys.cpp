#include "input/input.h"

#include "protocol/reply.h"

#include <algorithm>

namespace input {

// Notes a press or release of a known key name, so that what is still down at the end can be let go.
static void trackHeld(std::string_view name, bool down)
{
    const auto found = std::find(heldKeys.begin(), heldKeys.end(), name);
    if (found != heldKeys.end()) heldKeys.erase(found);
    if (down) heldKeys.emplace_back(name);
}

bool key(std::string_view name, bool down)
{
    if (const auto type = mediaKey(name)) {
        trackHeld(name, down);
        postMediaKey(*type, down);
        return true;
    }
    const auto code = keyCode(name);
    if (!code) return false;
    trackHeld(name, down);
    // The flags change before the event exists, so a modifier's own press carries its bit and its
    // release does not, and the change stays even when no event can be made.
    if (const auto flag = modifierFlag(name)) {
        if (down)
            eventFlags |= *flag;
        else
            eventFlags &= ~*flag;
    }
    platform::EventRef event = platform::createKeyboardEvent(eventSource.get(), *code, down);
    if (!event) return false;
    postEvent(std::move(event), eventFlags);
    return true;
}

// Media keys travel as system-defined events: the key type in the upper bits of data1 and the
// key state (0xa00 down, 0xb00 up) in its low 16 bits; no source and no held flags.
void postMediaKey(int64_t type, bool down)
{
    const int64_t state = down ? 0xa00 : 0xb00;
    platform::EventRef event = platform::createSystemDefinedEvent(static_cast<uint64_t>(state), 8, type * 65536 + state, -1);
    if (event) platform::post(*event);
}

protocol::Reply handleKey(const protocol::Request& request)
{
    const bool result = key(protocol::readText(request, "name").value_or(""), protocol::readBool(request, "down").value_or(false));
    platform::flushEvents();
    return protocol::ok(result);
}

}  // namespace input
