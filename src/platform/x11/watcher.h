// What the agent holds down on the X server outlives the agent: a key or button pressed through
// XTEST stays down until someone releases it. The watcher is a process of the agent's own, forked
// at start-up, that is told through a pipe which keys and buttons the agent puts down; when the
// pipe closes without the agent saying it is done (the agent was killed or crashed), it lets go
// of what is still down on a connection of its own, clears the spare keycodes' bindings, and
// ends.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace x11 {

// Forks the watcher. Called first thing, while the agent has no thread and no X connection; the
// watcher keeps none of the agent's descriptors (its standard input and output least of all:
// the controller waits for the end of the agent's output).
void startWatcher();
// The agent has let go of everything itself: the watcher ends without acting, and is waited for.
void stopWatcher();

// Each is told before the server learns of the press, so that nothing goes down unseen; only the
// first press of a key or button costs a write. Releases are not told: the watcher asks the
// server what is still down when it acts.
void watchKey(xcb_keycode_t keycode);
void watchButton(uint8_t button);
void watchLock(bool locked);

// Releases every key and button held down on the server's XTEST devices, where every client's
// synthesised input goes, never on the devices a person types and points with. The devices are
// found through XInput; false without it (or without XTEST devices). Returns once the server has
// the releases.
bool releaseTestDevices(xcb_connection_t* c);

}  // namespace x11
