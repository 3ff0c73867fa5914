// What window captures and icons need from the start of the agent.
#pragma once

namespace x11 {

// Redirects every top-level window into an off-screen pixmap of its own (automatically
// composited, so nothing on screen changes) early enough that windows covered when the first
// capture comes have drawn themselves there; keeps the memory captures free for the next
// capture, as fresh pages are costly to fault in on virtual machines.
void startImaging();

}  // namespace x11
