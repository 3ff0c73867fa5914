// Whether the application with the keyboard focus has read the key events sent to it so far.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <optional>

namespace x11 {

// The client (top-level) window that holds the keyboard focus or an ancestor of it, and whether
// it answers _NET_WM_PING. No window when the focus is on no client (none, the pointer root).
struct FocusClient {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool answersPing = false;
    bool operator==(const FocusClient&) const = default;
};
FocusClient focusClient();

// Pings the client and waits for its answer. A client reads its events in the order they were
// queued for it and answers a ping when it reads it, so the answer shows that it has read every
// key event the server had queued for it before the ping; the caller has flushed those. False
// when no answer came while the client's process kept working, until it did no work for `idle`
// (or `idle` in all when its process is unknown; two minutes at most), or when the ping could not
// be sent.
bool pingAndWait(xcb_window_t client, std::chrono::milliseconds idle);

// For a client that answers no pings: waits until its process, found through the X server, is
// seen asleep waiting for input. A single-threaded X client blocks in poll or select only once
// it has handled every event its library had read, and the server has written the events sent
// before a round trip by the time the agent has the reply, which would wake it. True once seen
// so (twice, a moment apart), false when not before it did no work for `idle` (as for pings);
// nothing when it cannot be told (no local process, several threads, or its wait channel
// unreadable).
std::optional<bool> waitUntilAsleep(xcb_window_t client, std::chrono::milliseconds idle);

}  // namespace x11
