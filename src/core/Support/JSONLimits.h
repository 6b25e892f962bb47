#pragma once

#include <cstddef>
#include <string_view>

namespace leafshade {

// True when no bracket outside a string opens deeper than `limit`. Counted on
// the text without building anything, so that a hostile document is turned
// away before a parser or a writer recurses into it.
bool jsonNestsAtMost(std::string_view text, size_t limit);

} // namespace leafshade
