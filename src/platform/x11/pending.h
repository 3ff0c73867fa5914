// The events the X11 back end answers or records as they arrive: selection traffic for the
// clipboard, damage for change watches.
#pragma once

#include <xcb/xcb.h>

namespace x11 {

// Takes every kept event that has arrived and hands it to its service; never waits.
void servePending();

// Damage (damage.cpp).
bool isDamageEvent(const xcb_generic_event_t* event);
void noteDamage(const xcb_generic_event_t* event);

// Selection traffic (selection.cpp).
void handleSelectionEvent(const xcb_generic_event_t* event);

}  // namespace x11
