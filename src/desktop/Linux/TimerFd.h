#pragma once

#include "Platform/Clock.h"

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
class TimerFd {
public:
    TimerFd();
    ~TimerFd();
    TimerFd(const TimerFd&) = delete;
    TimerFd& operator=(const TimerFd&) = delete;

    int fd() const { return m_fd; }
    void arm(Instant deadline, CancelOnClockSet);
    void disarm();
    TimerFdReading read();

private:
    int m_fd = -1;
};

} // namespace leafshade
