#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace leafshade {

// A 128-bit UUID. Written in the canonical 36-character hyphenated form, upper
// case; read in either case.
class Uuid {
public:
    constexpr Uuid() = default;
    explicit constexpr Uuid(std::array<uint8_t, 16> bytes)
        : m_bytes(bytes) {}

    // A fresh version-4 (random) UUID.
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    const std::array<uint8_t, 16>& bytes() const { return m_bytes; }

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<uint8_t, 16> m_bytes{};
};

} // namespace leafshade
