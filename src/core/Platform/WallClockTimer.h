#pragma once

#include "Platform/Clock.h"

#include <functional>

namespace leafshade {

// A one-shot timer on the wall clock. It fires at an absolute instant, also
// when the machine slept through it or the clock was set past it, and holds
// at most one pending deadline: arming it again replaces the previous one.
// The handler runs on the main thread, in its own turn of the main loop.
class WallClockTimer {
public:
    virtual ~WallClockTimer() = default;

    // Replaces any pending deadline. A deadline already past fires at once
    // (in a later turn, never inside this call).
    virtual void arm(Instant deadline, std::function<void()> handler) = 0;
    // Drops the pending deadline and its handler, if any.
    virtual void cancel() = 0;
};

} // namespace leafshade
