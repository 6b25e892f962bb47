#pragma once

#include <cstdint>

namespace leafshade {

// The published SplitMix64 generator. Its state only ever advances by a fixed
// increment, so the state after n draws is simply seed + n·increment: that is
// what lets the fast renderer fill noise in independent blocks and still draw
// exactly the numbers a sequential pass would.
class SplitMix64 {
public:
    static constexpr uint64_t increment = 0x9E3779B97F4A7C15ull;

    explicit SplitMix64(uint64_t seed)
        : m_state(seed) {}

    uint64_t state() const { return m_state; }

    uint64_t next() {
        m_state += increment;
        return mix(m_state);
    }

    // A single-precision value in [0, 1 - 2^-24] from the top 24 bits.
    float nextUnit() { return unitFromOutput(next()); }

    // Moves the state on as if `draws` values had been drawn.
    void skip(uint64_t draws) { m_state += draws * increment; }

    // The output of the draw that leaves the generator in `state`.
    static constexpr uint64_t mix(uint64_t state) {
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    static constexpr float unitFromOutput(uint64_t output) {
        return static_cast<float>(output >> 40) * 0x1p-24f;
    }

private:
    uint64_t m_state;
};

} // namespace leafshade
