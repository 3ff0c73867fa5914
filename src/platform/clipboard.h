// The desktop's clipboard as text: reading it, and offering text on it that other applications
// can paste. Failure details are what a reply shows.
#pragma once

#include "platform/failure.h"

#include <string>

namespace platform {

// The clipboard's text: "" when the clipboard is empty or holds no text. A failure when it could
// not be read: noDesktop, timedOut (the application holding it did not hand over its text in
// time), denied, unsupported (no clipboard this back end can reach).
Result<std::string> readClipboardText();

// Puts the text on the clipboard. Where the platform asks the offering process for the text on
// each paste (X11), this process serves it until another application takes the clipboard or
// the process ends. A failure when the clipboard was not taken: noDesktop, refused,
// unsupported.
Status writeClipboardText(const std::string& text);

// At the end of serving: gives the text this process offers, if any, to the clipboard keeper
// of the desktop where one runs, so that it can still be pasted once the process has gone.
// Bounded in time; does nothing where the platform keeps the clipboard itself.
void handOverClipboard();

// Traffic of the display connection that must be answered while the process waits for its
// next request (another application pasting the text this process offers): a descriptor that
// becomes readable when some has arrived, or -1 when there is nothing to serve.
int pendingEventsDescriptor();

// Answers that traffic as far as it has arrived, without waiting.
void servePendingEvents();

}  // namespace platform
