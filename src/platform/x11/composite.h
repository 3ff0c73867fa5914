// Window redirection for captures: every top-level window drawn into a pixmap of its own.
#pragma once

namespace x11 {

// Redirects the root's children into off-screen pixmaps (automatically composited, so nothing
// on screen changes), once per connection. Done at start-up so windows that are covered when
// the first capture comes have had time to draw themselves.
void redirectWindows();

}  // namespace x11
