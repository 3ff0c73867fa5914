#include "input/input.h"

namespace input {

platform::Status typeText(std::string_view text)
{
    // Typed text carries no modifiers, whatever "key" requests hold down; text that could not
    // be posted at all is reported as today: not at all.
    (void)platform::typeText(text);
    platform::flushInput();
    if (auto failure = platform::takeTextFailure()) return platform::failure(platform::Fault::failed, std::move(*failure));
    return {};
}

}  // namespace input
