#pragma once

#include <chrono>
#include <span>

namespace leafshade {

// A kernel object (timerfd, inotify) that the main loop watches. The loop
// calls onReadable() on the main thread whenever fd() is readable; the
// source reads what is pending and reports it. Sources never block.
class FdEventSource {
public:
    virtual ~FdEventSource() = default;
    // -1 when the source could not be set up; the loop then skips it.
    virtual int fd() const = 0;
    virtual void onReadable() = 0;
};

// Waits up to `timeout` for any of `sources` to become readable, then lets
// every readable one handle its input. Returns how many did. For loops
// without a toolkit of their own, and for tests.
int dispatchReadySources(std::span<FdEventSource* const> sources, std::chrono::milliseconds timeout);

} // namespace leafshade
