// The events the X11 back end answers or records as they arrive: selection traffic for the
// clipboard, damage for change watches.
#pragma once

#include "platform/x11/session.h"

#include <xcb/xcb.h>

namespace x11 {

// Takes every event routed to these services that has arrived and hands it to its service;
// never waits.
void servePending();

// Damage (damage.cpp): an event routed to Service::damage on the session.
void noteDamage(const Session& session, const xcb_generic_event_t* event);

// Selection traffic (selection.cpp): an event routed to Service::selection on the session.
void handleSelectionEvent(const SessionRef& session, const xcb_generic_event_t* event);

}  // namespace x11
