// Names close to what a model wrote: hints for an unknown key or argument name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mcp {

// The text with A to Z made lower case.
std::string lower(std::string_view text);

// Edit distance with adjacent transpositions (the optimal string alignment distance).
size_t editDistance(std::string_view a, std::string_view b);

// The closest known key name to an unknown one, for "did you mean" hints; empty when none is
// close.
std::string closestKeyName(std::string_view name);

}  // namespace mcp
