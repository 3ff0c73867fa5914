// The keysyms of the agent's key names and media key names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace x11 {

// The keysym of one of the agent's key names ("a", "enter", "pageup", "meta"...); nothing for
// another name.
std::optional<uint32_t> keysymOfKeyName(std::string_view name);
// The keysym of a media key name ("volumeup", "mediaplaypause"...); nothing for another name.
std::optional<uint32_t> keysymOfMediaKey(std::string_view name);

}  // namespace x11
