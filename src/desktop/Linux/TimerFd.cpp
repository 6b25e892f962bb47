/*
 * Wraps one wall-clock timerfd: arm() sets an absolute deadline, the descriptor becomes readable
 * when it passes or the clock is set, and read() tells which of the two happened, if either.
 */
#include "Linux/TimerFd.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>

namespace leafshade {

namespace {

timespec toTimespec(Instant instant) {
    using namespace std::chrono;
    auto const since = instant.time_since_epoch();
    // Rounding down keeps the nanoseconds from going negative: 1.25 s becomes 1 s and 250000000
    // ns. Anything less than one second past the epoch, or before it, ends up as 1 ns below.
    auto const wholeSeconds = floor<seconds>(since);
    timespec result{};
    result.tv_sec = static_cast<time_t>(wholeSeconds.count());
    result.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - wholeSeconds).count());
    // An all-zero value would disarm the timer instead of firing at once.
    if (result.tv_sec <= 0) {
        result.tv_sec = 0;
        result.tv_nsec = 1;
    }
    return result;
}

} // namespace

TimerFd::TimerFd()
    : m_fd(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    // Without a timer the schedule cannot work at all; this only fails when
    // the process is out of descriptors or memory.
    if (m_fd < 0)
        throw std::runtime_error(std::string("timerfd_create: ") + std::strerror(errno));
}

TimerFd::~TimerFd() {
    ::close(m_fd);
}

void TimerFd::arm(Instant deadline, CancelOnClockSet cancelOnClockSet) {
    // The interval stays zero, so the timer fires once for each arm().
    itimerspec value{};
    value.it_value = toTimespec(deadline);
    int flags = TFD_TIMER_ABSTIME;
    if (cancelOnClockSet == CancelOnClockSet::yes)
        flags |= TFD_TIMER_CANCEL_ON_SET;
    ::timerfd_settime(m_fd, flags, &value, nullptr);
}

void TimerFd::disarm() {
    // A zero it_value stops the timer.
    itimerspec value{};
    ::timerfd_settime(m_fd, 0, &value, nullptr);
}

TimerFdReading TimerFd::read() {
    uint64_t expirations = 0;
    for (;;) {
        auto const result = ::read(m_fd, &expirations, sizeof expirations);
        if (result == static_cast<ssize_t>(sizeof expirations))
            return expirations > 0 ? TimerFdReading::expired : TimerFdReading::nothing;
        // A signal interrupted the read; the descriptor is non-blocking, so trying again cannot
        // hang.
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && errno == ECANCELED)
            return TimerFdReading::clockWasSet;
        return TimerFdReading::nothing;
    }
}

} // namespace leafshade
