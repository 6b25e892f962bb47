#pragma once

namespace leafshade {

// A kernel object (timerfd, inotify) that registers with the main loop. The
// loop calls onReadable() on the main thread whenever fd() is readable; the
// source reads what is pending and reports it. Sources never block.
class FdEventSource {
public:
    virtual ~FdEventSource() = default;
    // -1 when the source could not be set up; the loop then skips it.
    virtual int fd() const = 0;
    virtual void onReadable() = 0;
};

} // namespace leafshade
