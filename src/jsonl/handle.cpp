#include "jsonl/handle.h"

#include "jsonl/elements.h"

#include "protocol/reply.h"
#include "jsonl/clipboard.h"
#include "jsonl/imaging.h"
#include "jsonl/input.h"
#include "jsonl/settle.h"
#include "jsonl/windows.h"

#include <string>

namespace jsonl {

using namespace protocol;

struct Operation {
    const char* name;
    Reply (*run)(const Request&);
};

// Compared in this order; the first equal name runs.
static const Operation operations[] = {
    {"permissions", handlePermissions},
    {"windows", handleWindows},
    {"capture", handleCapture},
    {"windowIcon", handleWindowIcon},
    {"fileIcon", handleFileIcon},
    {"activate", handleActivate},
    {"fit", handleFit},
    {"restore", handleRestore},
    {"cursorTo", handleCursorTo},
    {"mouseMove", handleMouseMove},
    {"mouseButton", handleMouseButton},
    {"wheel", handleWheel},
    {"key", handleKey},
    {"text", handleText},
    // Screen-level additions.
    {"screens", handleScreens},
    {"screenshot", handleScreenshot},
    {"pointer", handlePointer},
    {"moveTo", handleMoveTo},
    {"click", handleClick},
    {"combo", handleCombo},
    {"settle", handleSettle},
    {"clipboard", handleClipboard},
    {"drag", handleDrag},
    {"wait", handleWait},
    // Accessibility elements.
    {"elements", handleElements},
    {"find", handleFind},
    {"act", handleAct},
    {"waitFor", handleWaitFor},
};

Reply handle(const Request& request)
{
    const std::string name = readText(request, "op").value_or("");
    for (const auto& operation : operations)
        if (name == operation.name) return operation.run(request);
    return ok(false, {{"error", "unknown op"}});
}

}  // namespace jsonl
