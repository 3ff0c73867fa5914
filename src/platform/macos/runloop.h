// The agent never runs an event loop: its main thread waits on standard input. AppKit keeps
// some state current only as the main run loop turns, so the calls that read it turn the loop
// once first.
#pragma once

namespace macos {

// On the main thread, handles what the main run loop has pending, without waiting; elsewhere,
// nothing.
void catchUp();

}  // namespace macos
