// The agent's start on the desktop, before the first request is read.
#pragma once

namespace platform {

// Makes the agent a background process of the desktop and prepares what the first requests
// need, so that none of them pays for it: on X11 the display connection is opened and every
// window redirected off screen (so covered windows can be captured); on macOS the process
// becomes one that never owns a window or is activated. Nothing is reported here: a request
// that needs an unreachable desktop says so. A back end with nothing to prepare does nothing.
void startDesktop();

}  // namespace platform
