#pragma once

#include "EventLoop/FdEventSource.h"
#include "Platform/Clock.h"
#include "Platform/SystemEvents.h"
#include "ScheduleSources/TimerFd.h"

#include <optional>

namespace leafshade {

// Watches the wall clock with one timerfd armed at the next local midnight,
// with TFD_TIMER_CANCEL_ON_SET: its expiry is the start of a new calendar
// day, and a read failing with ECANCELED means someone set the clock. Either
// way it re-arms for the midnight after the current instant, so an idle
// process wakes once a day and at clock changes, never in between.
//
// It follows midnight only while the hub says days are wanted, or from the
// start when built with FollowDays::always: the calendar it needs loads ICU's
// zone data, which a program without a schedule leaves unloaded.
class WallClockMonitor final : public FdEventSource {
public:
    enum class FollowDays { always, whenWanted };

    WallClockMonitor(const Clock&, SystemEventHub&, FollowDays = FollowDays::always);

    int fd() const override { return m_timer.fd(); }
    void onReadable() override;

    // What to do with one reading of the timer. Public because the kernel's
    // ECANCELED answer cannot be provoked without setting the machine's
    // clock, so tests feed the readings here directly.
    void handle(TimerFdReading);

    // Arms for the next local midnight of the current time zone, or disarms
    // while days are not wanted. Call after the zone changed, since midnight
    // moved with it.
    void rearm();

    // The midnight the timer is armed for; none when the calendar could not
    // name one (the timer is then left disarmed).
    std::optional<Instant> nextMidnight() const { return m_nextMidnight; }

private:
    const Clock& m_clock;
    SystemEventHub& m_events;
    TimerFd m_timer{"New days and changes of the clock"};
    std::optional<Instant> m_nextMidnight;
    FollowDays m_followDays;
};

} // namespace leafshade
