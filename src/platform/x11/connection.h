// The agent's one X connection, shared by every service of the X11 back end.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace x11 {

// The live connection, opened on first use and opened again after the server went away; null
// when no X server can be reached. Thread-safe, as xcb is.
xcb_connection_t* connection();

// True once after the keyboard mapping changed (a MappingNotify, or any XKB event the keyboard
// code selected, arrived); events are otherwise discarded as the connection is used, so the
// queue never grows.
bool takeMappingChange();

// Shows every event of this response type to the observer as it is read, before it is kept or
// discarded. The observer runs on whichever thread reads, with the connection's lock held: it
// records what it needs and calls nothing of this file. Forgotten when a new connection opens.
void observeEvents(uint8_t type, void (*observer)(const xcb_generic_event_t* event));

// Keeps events of these response types (the sent-event bit cleared) for takeEvent instead of
// discarding them: selection traffic and the events of extensions a service asked for. The
// types are forgotten when a new connection opens, as extension event numbers may differ.
void keepEvents(uint8_t first, uint8_t last);

// The oldest kept event, after reading what the server has sent; the caller frees it with free.
// Null when there is none.
xcb_generic_event_t* takeEvent();

// What the window manager did to a watched window, kept from the events the connection received:
// a ConfigureNotify (synthetic when the window manager sent it itself, as it does to tell a
// client the outcome of its request) or a PropertyNotify.
struct WindowEvent {
    enum class Kind { configure, property } kind = Kind::configure;
    bool synthetic = false;
    xcb_atom_t property = XCB_ATOM_NONE;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Starts (on) or stops keeping structure and property events of another client's window.
// Events of a watched window are kept (a bounded number) until taken.
void watchWindow(xcb_window_t window, bool on);
// The events of a watched window received so far, oldest first, and forgets them.
std::vector<WindowEvent> takeWindowEvents(xcb_window_t window);

// An unmapped window of the agent's own on the current connection, created on first use: the
// window manager answers requests about it (its frame extents), which shows that it has handled
// every request sent before. XCB_WINDOW_NONE without a connection.
xcb_window_t ownWindow();

// The default screen of the connection; null without one.
xcb_screen_t* screen();

// Counts the connections opened so far: state derived from the server (atoms, the keymap,
// window redirection) is rebuilt when it changes.
uint64_t generation();

// Whether the server offers the extension (cached per connection).
bool hasExtension(const char* name);

// The atom of a name, interned once per connection; XCB_ATOM_NONE without a connection.
xcb_atom_t atom(const char* name);

}  // namespace x11
