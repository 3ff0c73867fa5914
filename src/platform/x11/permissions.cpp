// The trust checks. X has nothing to ask the user: posting events needs XTEST, capturing needs
// a readable window image, and a prompt changes neither.
#include "platform/capture.h"
#include "platform/windows.h"
#include "platform/x11/session.h"

#include <cstdlib>

namespace platform {

bool mayControlWindows(bool)
{
    return x11::hasExtension("XTEST");
}

bool preflightScreenCaptureAccess()
{
    xcb_connection_t* c = x11::connection();
    xcb_screen_t* s = x11::screen();
    if (!c || !s) return false;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, 1, 1, ~0u), nullptr);
    const bool readable = reply != nullptr;
    std::free(reply);
    return readable;
}

bool requestScreenCaptureAccess()
{
    return preflightScreenCaptureAccess();
}

}  // namespace platform
