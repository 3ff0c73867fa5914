// The clipboard tools: clipboard_read and clipboard_write.
#include "mcp/tool_set.h"

#include "clipboard/clipboard.h"

namespace mcp {

Outcome clipboardRead(Arguments&)
{
    auto text = clipboard::readText();
    // An unreadable clipboard is a failure with a reason, not an empty text.
    if (!text) return failure(reasonFor(text.error(), "the clipboard could not be read"));
    return success(std::move(*text));
}

Outcome clipboardWrite(Arguments& args)
{
    const auto text = args.text("text", true);
    // Must come before text is dereferenced: a missing or mistyped argument leaves it empty, with
    // the problem kept in args.
    if (args.failed()) return {};
    const platform::Status written = clipboard::writeText(*text);
    if (!written) return failure(reasonFor(written.error(), "the clipboard could not be set"));
    // The reply gives the text's length, not the text itself.
    return success("put " + counted(codePoints(*text), "character", "characters") + " on the clipboard");
}

}  // namespace mcp
