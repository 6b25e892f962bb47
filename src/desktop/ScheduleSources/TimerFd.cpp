/*
 * Arms a wall-clock timerfd at absolute times and translates what reading it returns. arm and
 * disarm both go through set, which like read does nothing once creation has failed.
 */
#include "ScheduleSources/TimerFd.h"

#include "EventLoop/SourceFailure.h"
#include "System/System.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>

namespace leafshade {

namespace {

timespec toTimespec(Instant instant) {
    using namespace std::chrono;
    auto const since = instant.time_since_epoch();
    // Rounding down keeps the remainder between 0 and 999,999,999 ns: 1.5 s becomes 1 s and
    // 500,000,000 ns.
    auto const wholeSeconds = floor<seconds>(since);
    timespec result{};
    result.tv_sec = static_cast<time_t>(wholeSeconds.count());
    result.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - wholeSeconds).count());
    // An all-zero value would disarm the timer instead of firing at once.
    if (result.tv_sec <= 0) {
        // Also covers times before the epoch, whose negative seconds the kernel rejects. Anything
        // under 1 s, such as 0.5 s, becomes 1 ns, long past and so due at once.
        result.tv_sec = 0;
        result.tv_nsec = 1;
    }
    return result;
}

} // namespace

TimerFd::TimerFd(std::string feature)
    : m_feature(std::move(feature))
    , m_fd(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (!m_fd.isValid())
        reportFailedSource(m_feature, Error::fromErrno("timerfd_create", errno));
}

void TimerFd::set(int flags, const itimerspec& value) {
    if (!m_fd.isValid())
        return;
    if (::timerfd_settime(m_fd.get(), flags, &value, nullptr) < 0)
        reportFailedSource(m_feature, Error::fromErrno("timerfd_settime", errno));
}

void TimerFd::arm(Instant deadline, CancelOnClockSet cancelOnClockSet) {
    // The interval stays zero, so the timer expires once per arming.
    itimerspec value{};
    value.it_value = toTimespec(deadline);
    int flags = TFD_TIMER_ABSTIME;
    if (cancelOnClockSet == CancelOnClockSet::yes)
        flags |= TFD_TIMER_CANCEL_ON_SET;
    set(flags, value);
}

void TimerFd::disarm() {
    set(0, itimerspec{});
}

TimerFdReading TimerFd::read() {
    if (!m_fd.isValid())
        return TimerFdReading::nothing;
    // A timerfd hands out an 8-byte count, and a smaller buffer would make the read fail.
    uint64_t expirations = 0;
    auto const result = System::read(m_fd.get(), &expirations, sizeof expirations);
    // Errors other than ECANCELED, such as EAGAIN, count as nothing pending.
    if (result.isError())
        return result.error().errnoCode() == ECANCELED ? TimerFdReading::clockWasSet
                                                       : TimerFdReading::nothing;
    if (result.value() == sizeof expirations && expirations > 0)
        return TimerFdReading::expired;
    return TimerFdReading::nothing;
}

} // namespace leafshade
