// Whether this process runs inside a GUI login session, with a window server to talk to. A
// process started over SSH or as a launch daemon has none: AppKit's application object and the
// window server's services must not be reached there (making the application object tries to
// register with a window server that is not there), and every request is answered with the
// reason instead.
#pragma once

#include <optional>
#include <string>

namespace macos {

// Why there is no window server session for this process; nothing when there is one. Asked of
// the window server once, on the first call (start-up): a process outside every login session
// never joins one later.
const std::optional<std::string>& outsideLoginSession();

}  // namespace macos
