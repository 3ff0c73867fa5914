#include "clipboard/clipboard.h"

#include "platform/clipboard.h"

namespace clipboard {

platform::Result<std::string> readText()
{
    return platform::readClipboardText();
}

platform::Status writeText(const std::string& text)
{
    return platform::writeClipboardText(text);
}

}  // namespace clipboard
