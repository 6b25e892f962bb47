#pragma once

#include "Platform/PreferencesStore.h"
#include "Support/ErrorOr.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace leafshade {

// The contents of the preferences file: one JSON object, one member per key.
//
//   true / false           a Boolean
//   12, -3                 an integer (no fraction, no exponent)
//   0.30000001192092896    a floating-point number (always with a fraction
//                          or an exponent), written with as many digits as
//                          it takes to read back the very same value
//   "text"                 text
//   {"utf8": "..."}        bytes that happen to be UTF-8, shown as text
//   {"base64": "..."}      any other bytes
//   {"float": "NaN"}       a floating-point number JSON has no spelling for
//                          ("NaN", "Infinity", "-Infinity")
//   {"text-base64": "..."} text that is not valid UTF-8
//
// A member of any other shape (null, an array, an unknown object, an integer
// beyond the 64-bit range) is not a value this program understands; it reads
// as absent but is kept and written back as it was, so a file shared with a
// newer or older version, or edited by hand, loses nothing.
struct PreferencesDocument {
    std::map<std::string, PreferenceValue, std::less<>> values;
    // Each member as the JSON text it was read from, with the whitespace
    // between tokens left out. Kept as text rather than parsed, so numbers
    // keep their spelling: an integer of 30 digits is written back as those
    // 30 digits, not as the nearest floating-point number.
    std::map<std::string, std::string, std::less<>> unrecognized;

    // False, changing nothing, when the key already holds the very same value.
    bool set(std::string_view key, PreferenceValue value);

    bool operator==(const PreferencesDocument&) const;
};

namespace PreferencesFile {

// Files larger than this are not preferences this program wrote; reading one
// would stall the start for nothing.
inline constexpr size_t maximumSize = 16 * 1024 * 1024;
// Deeper nesting than this is not something this program wrote either, and
// writing back arbitrarily deep members would recurse without bound.
inline constexpr size_t maximumDepth = 64;

// None when the text is not such a file at all: not JSON, not an object at
// the top, too large or too deeply nested.
std::optional<PreferencesDocument> parse(std::string_view text);

// One member per line, sorted by key, each value compact, and a final newline;
// all on one line instead when that layout would not fit in maximumSize. What
// was read from a file therefore fits when written back, unless values this
// program changed made it grow. Fails only when a key is not valid UTF-8 and
// so cannot be written as JSON.
ErrorOr<std::string> serialize(const PreferencesDocument& document);

std::string encodeBase64(const Bytes& bytes);
std::optional<Bytes> decodeBase64(std::string_view text);
bool isValidUTF8(std::string_view text);

} // namespace PreferencesFile

} // namespace leafshade
