// What the agent learns from the server's events instead of asking it on every request: whether
// the pointer moved, and the monitors as they are.
#pragma once

#include "platform/x11/monitors.h"

#include <cstdint>
#include <vector>

namespace x11 {

// Selects, once per connection, the events that report pointer motion of every device (raw
// motion, which reaches the agent whatever window is under the pointer and whoever grabbed it,
// and the devices' motion on the root window, which a warp by another client produces) and
// changes of the screen and its monitors. False when the server cannot report pointer motion
// that way (XInput older than 2.1): the pointer must then be asked for each time.
bool followPointer();

// How many pointer motions the agent has read events of; it grows with every motion, the
// agent's own included. Read after the connection was last used, so that events the server sent
// before its latest answer are counted.
uint64_t pointerMotions();

// The monitors as monitors() gives them, read again only after the server reported a change of
// the screen or of its monitors (or, without followPointer, each time).
std::vector<Monitor> knownMonitors();

}  // namespace x11
