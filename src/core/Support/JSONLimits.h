#pragma once

#include <cstddef>
#include <string_view>

namespace leafshade {

// Walks JSON text and calls `visit(c, isInString)` for each character;
// `isInString` is true after a string's opening quote up to and including
// its closing one, escapes understood. Brackets and whitespace only mean
// something where it is false.
template<typename Visit> void scanJSON(std::string_view text, Visit&& visit) {
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            visit(c, true);
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        visit(c, false);
        if (c == '"')
            inString = true;
    }
}

// True when no bracket outside a string opens deeper than `limit`. Counted on
// the text without building anything, so that a hostile document is turned
// away before a parser or a writer recurses into it.
bool jsonNestsAtMost(std::string_view text, size_t limit);

} // namespace leafshade
