#include "jsonl/clipboard.h"

#include "clipboard/clipboard.h"
#include "protocol/reply.h"

#include <utility>

namespace jsonl {

using namespace protocol;

Reply handleClipboard(const Request& request)
{
    if (const auto text = readText(request, "text")) {
        const platform::Status written = clipboard::writeText(*text);
        if (!written) return failure(written.error().detail);
        return ok();
    }
    auto text = clipboard::readText();
    if (!text) return failure(text.error().detail);
    return ok(true, {{"text", std::move(*text)}});
}

}  // namespace jsonl
