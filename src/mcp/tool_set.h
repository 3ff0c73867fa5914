// The tools, one function each: they read their arguments and call the operations. A tool that
// finds a problem with its arguments records it in `args` and returns nothing.
#pragma once

#include "mcp/arguments.h"
#include "mcp/tool_support.h"

namespace mcp {

// Screen images (screen_tools.cpp).
Outcome screenshot(Arguments& args);
Outcome zoom(Arguments& args);

// The pointer (pointer_tools.cpp).
Outcome mouseMove(Arguments& args);
Outcome click(Arguments& args);
Outcome mouseDown(Arguments& args);
Outcome mouseUp(Arguments& args);
Outcome drag(Arguments& args);
Outcome scroll(Arguments& args);
Outcome cursorPosition(Arguments& args);

// The keyboard (key_tools.cpp).
Outcome typeText(Arguments& args);
Outcome key(Arguments& args);
Outcome holdKey(Arguments& args);

// Waiting (wait_tools.cpp).
Outcome wait(Arguments& args);
Outcome settle(Arguments& args);

// Windows (window_tools.cpp).
Outcome listWindows(Arguments& args);
Outcome activateWindow(Arguments& args);
Outcome captureWindow(Arguments& args);

// The controls inside windows (element_tools.cpp).
Outcome elementTree(Arguments& args);
Outcome findElements(Arguments& args);
Outcome actOnElement(Arguments& args);
Outcome waitForElement(Arguments& args);

// The clipboard (clipboard_tools.cpp).
Outcome clipboardRead(Arguments& args);
Outcome clipboardWrite(Arguments& args);

}  // namespace mcp
