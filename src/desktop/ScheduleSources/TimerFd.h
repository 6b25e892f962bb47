#pragma once

#include "EventLoop/UniqueFd.h"
#include "Platform/Clock.h"

#include <string>

namespace leafshade {

// What reading a CLOCK_REALTIME timerfd told us.
enum class TimerFdReading {
    // The deadline passed.
    expired,
    // The system clock was set (read failed with ECANCELED); only timers
    // armed with TFD_TIMER_CANCEL_ON_SET report this.
    clockWasSet,
    // Nothing pending (EAGAIN), e.g. the timer was re-armed after the loop
    // saw it readable.
    nothing,
};

enum class CancelOnClockSet {
    no,
    yes,
};

// A non-blocking timerfd on the wall clock (CLOCK_REALTIME), armed at
// absolute instants, so it fires at the right local moment also after a
// suspend or a change of the clock. Owns its descriptor.
//
// It only fails when the process is out of descriptors or memory. Then it
// says once in the log that `feature` will not work, and stays inert: fd()
// is -1, arming does nothing and it never fires.
class TimerFd {
public:
    explicit TimerFd(std::string feature);

    int fd() const { return m_fd.get(); }
    void arm(Instant deadline, CancelOnClockSet);
    void disarm();
    TimerFdReading read();

private:
    void set(int flags, const struct itimerspec& value);

    std::string m_feature;
    UniqueFd m_fd;
};

} // namespace leafshade
