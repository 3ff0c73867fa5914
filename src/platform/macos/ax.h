// Accessibility helpers shared by the files that talk to other applications' elements.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <optional>
#include <string>

namespace macos {

// Sets, once per process, how long one Accessibility request to another application may take,
// so that a hung application cannot hold a request for the system's default.
void limitMessaging();

// The window-server number of a window element (the numbering of the window list); nothing on
// error.
std::optional<CGWindowID> windowNumber(AXUIElementRef window);

// The text of a string as UTF-8.
std::string utf8(CFStringRef text);

}  // namespace macos
