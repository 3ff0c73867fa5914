// Reaching an on-screen window through the accessibility service of its application: find its
// element, read its frame, write its frame.
#pragma once

#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "windows/inventory.h"

#include <optional>

namespace windows {

// The window element of the entry's application whose window number is the entry's id; null
// when the application does not answer or exposes no element with that number.
platform::AXElementRef axWindow(const WindowEntry& entry);

// The element's position and size in global display coordinates; nothing when either cannot be
// read. A value of the wrong kind leaves its two components at 0.
std::optional<platform::Rect> axFrame(const platform::AXElement& element);

// Writes the size, then the position, then the size again (the position may only be reachable
// at the new size, and the size may have been limited at the old position); true when at least
// one of the three writes succeeded.
bool axSetFrame(platform::AXElement& element, const platform::Rect& frame);

}  // namespace windows
