/*
 * Escapes control characters and backslashes in one pass over the bytes, copying the rest
 * unchanged.
 */
#include "Support/PrintableText.h"

namespace leafshade {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Writes the lowest `digits` hex digits, highest first and zero-padded: 0x1b with 2 gives 1b, 0x85
// with 4 gives 0085.
void appendHex(std::string& out, unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hexDigits[(value >> shift) & 0xf];
}

} // namespace

std::string escapedControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            appendHex(out, byte, 2);
            continue;
        }
        // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        if (byte == 0xc2 && i + 1 < text.size()) {
            auto const next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                out += "\\u";
                appendHex(out, next, 4);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace leafshade
