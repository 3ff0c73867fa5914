// The failures the X11 back end gives in more than one file.
#pragma once

#include "platform/failure.h"

namespace x11 {

// No X server to talk to: DISPLAY unset, the server gone, or the connection broken. The detail is
// what a reply shows.
inline platform::Failure noDisplay()
{
    return platform::failure(platform::Fault::noDesktop, "no X display");
}

}  // namespace x11
