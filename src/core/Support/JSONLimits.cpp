/*
 * Measures how deep JSON text nests by counting brackets over scanJSON: with a limit of 2, "[{}]"
 * passes and "[[[" fails.
 */
#include "Support/JSONLimits.h"

namespace leafshade {

bool jsonNestsAtMost(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool tooDeep = false;
    scanJSON(text, [&](char c, bool isInString) {
        if (isInString || tooDeep)
            return;
        // An unmatched closing bracket is ignored at depth zero, since the unsigned count would
        // otherwise wrap.
        if (c == '[' || c == '{')
            tooDeep = ++depth > limit;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    });
    return !tooDeep;
}

} // namespace leafshade
