// The desktop's clipboard as text: reading it, and offering text on it that other applications
// can paste.
#pragma once

#include <optional>
#include <string>

namespace platform {

enum class ClipboardProblem {
    noDisplay,    // no display server to reach
    noAnswer,     // the application holding the clipboard did not hand over its text in time
    notTaken,     // the clipboard could not be taken
    unsupported,  // this platform has no clipboard the back end can reach
    denied,       // the system does not let this process read what others copied
    awaitingUser, // the system asked the user whether this process may read it; no answer yet
};

// The clipboard's text: "" when the clipboard is empty or holds no text. Nothing, with the
// reason in `problem`, when it could not be read.
std::optional<std::string> readClipboardText(ClipboardProblem& problem);

// Puts the text on the clipboard. Where the platform asks the offering process for the text on
// each paste (X11), this process serves it until another application takes the clipboard or
// the process ends. False, with the reason in `problem`, when the clipboard was not taken.
bool writeClipboardText(const std::string& text, ClipboardProblem& problem);

// At the end of serving: gives the text this process offers, if any, to the clipboard keeper
// of the desktop where one runs, so that it can still be pasted once the process has gone.
// Bounded in time.
void handOverClipboard();

// Traffic of the display connection that must be answered while the process waits for its
// next request (another application pasting the text this process offers): a descriptor that
// becomes readable when some has arrived, or -1 when there is nothing to serve.
int pendingEventsDescriptor();

// Answers that traffic as far as it has arrived, without waiting.
void servePendingEvents();

}  // namespace platform
