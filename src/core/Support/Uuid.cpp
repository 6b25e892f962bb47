/*
 * Makes random UUIDs and converts them to and from their hyphenated text. The 16 bytes are kept in
 * the order they are written, so parse and toString mirror each other, and text that parses comes
 * back in upper case.
 */
#include "Support/Uuid.h"

#include "Support/Hex.h"

#include <random>

namespace leafshade {

Uuid Uuid::random() {
    // random_device reads the kernel's generator; a thread-local engine seeded
    // from it keeps ids unpredictable without a system call per id.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<uint8_t, 16> bytes{};
    // Two 64-bit draws fill the 16 bytes, the lowest byte of each draw first.
    for (size_t i = 0; i < bytes.size(); i += 8) {
        uint64_t value = engine();
        for (size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<uint8_t>(value >> (8 * j));
    }
    // The masks keep the random low bits and fix the rest: 0xAB becomes 0x4B here, and 0xFF
    // becomes 0xBF in the next line.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    size_t byteIndex = 0;
    for (size_t i = 0; i < text.size();) {
        // The groups between hyphens have even lengths, so a digit pair never straddles a hyphen.
        // The last pair starts at 34, which keeps the i + 1 read in range, and the 32 digits fill
        // exactly 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byteIndex++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < m_bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[m_bytes[i] >> 4]);
        text.push_back(digits[m_bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace leafshade
