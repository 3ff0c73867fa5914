// Other applications' windows as the desktop shows them: listed front-most first, with the
// window that has the keyboard focus and the minimised ones; brought forward, moved and resized.
#pragma once

#include "platform/failure.h"
#include "platform/geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One application window. Only windows of applications are listed: the desktop's own surfaces
// (panels, docks, menu bars, the desktop itself) and windows drawn fully transparent never are.
struct Window {
    uint32_t id = 0;    // the desktop's number for the window, the same in every list while it exists
    int32_t pid = 0;    // the process that owns it
    std::string title;  // empty when it has none
    std::string app;    // the owning application's name; empty when unknown
    // The outer frame in global points: origin at the primary screen's top-left corner, y down.
    Rect frame;
    bool focused = false;    // it has the keyboard focus
    bool minimised = false;  // listed by minimisedWindows, not on screen
};

// The windows on screen (on the current desktop), front-most first, read afresh; noDesktop
// when the desktop cannot be reached or gives no list.
Result<std::vector<Window>> onScreenWindows();

// The minimised windows, front-most first, with the same fields; noDesktop as above. A back
// end that cannot tell minimised windows apart returns none.
Result<std::vector<Window>> minimisedWindows();

// The id of the window that has the keyboard focus; nothing when no application window has it
// or the desktop cannot be reached.
std::optional<uint32_t> focusedWindow();

// What became of a frame written to a window.
enum class FrameChange {
    done,     // the window has the frame asked for
    moved,    // the desktop placed or sized it otherwise (a screen edge, a size step, a layout)
    refused,  // the window kept its frame
    gone,     // the window is not there any more, or its application does not let it be changed
};

// The window's frame as it is now, in the lists' coordinates; gone when the window is not there
// or its application does not let it be read.
Result<Rect> windowFrame(const Window& window);

// Asks for the window to take the frame (out of a maximised or full-screen state first) and
// waits, bounded, until the desktop has answered. A back end that cannot move windows answers
// refused.
FrameChange setFrame(const Window& window, const Rect& frame);

// The smallest frame size the window accepts; nothing when it declares none, cannot be read or
// the back end cannot tell.
std::optional<Size> minimumFrameSize(const Window& window);

// Brings the window's application forward and the window to the front, un-minimising it; gone
// when the owning process no longer runs. Whether the desktop obeyed shows in the lists, not
// here: window managers may keep a window where it is.
Status activateWindow(const Window& window);

// Brings a minimised window back on screen; nothing for a window on screen. Gone when the owning
// process no longer runs; whether the window came back shows in the lists.
Status unminimiseWindow(const Window& window);

// Whether this process may control other applications' windows and post input to them; with
// prompt the system may ask the user, without waiting for the answer. A back end with nothing
// to ask answers whether that control works at all.
bool mayControlWindows(bool prompt);

}  // namespace platform
