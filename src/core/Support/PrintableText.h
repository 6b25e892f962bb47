#pragma once

#include <string>
#include <string_view>

namespace leafshade {

// `text` with every control character written out, for a line printed to a
// terminal or read by a script: a newline in a name must not start what
// reads as another entry, a tab must not start another column, and an
// escape sequence must not reach the terminal. \n, \r and \t keep their
// usual spellings, other C0 controls and DEL become \xHH, the C1 controls
// (U+0080 to U+009F) \uHHHH, and a backslash is doubled so that the result
// reads back unambiguously. Everything else, other UTF-8 included, is kept.
std::string escapedControlCharacters(std::string_view text);

} // namespace leafshade
