#pragma once

#include <chrono>

namespace leafshade {

using Instant = std::chrono::system_clock::time_point;

// The wall clock. Logic never reads the time itself; it asks a Clock, so tests
// can hold time still or move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::system_clock::now(); }
};

} // namespace leafshade
