/*
 * Turns each timer reading into a re-arm followed by an event on the hub. Construction, an expiry
 * and a clock change share rearm(), which works the deadline out afresh from the calendar and the
 * clock.
 */
#include "ScheduleSources/WallClockMonitor.h"

#include "Automation/Calendar.h"

namespace leafshade {

WallClockMonitor::WallClockMonitor(const Clock& clock, SystemEventHub& events, FollowDays followDays)
    : m_clock(clock)
    , m_events(events)
    , m_followDays(followDays) {
    rearm();
}

void WallClockMonitor::onReadable() {
    handle(m_timer.read());
}

void WallClockMonitor::handle(TimerFdReading reading) {
    switch (reading) {
    case TimerFdReading::expired:
        // Armed before posting, so nextMidnight() already names the coming midnight when the event
        // goes out.
        rearm();
        m_events.post(SystemEvent::dayDidChange);
        return;
    case TimerFdReading::clockWasSet:
        // A cancelled timer keeps failing reads until it is armed again.
        rearm();
        m_events.post(SystemEvent::clockDidChange);
        return;
    case TimerFdReading::nothing:
        return;
    }
}

void WallClockMonitor::rearm() {
    if (m_followDays == FollowDays::whenWanted && m_events.daysWanted() == DaysWanted::no) {
        m_timer.disarm();
        m_nextMidnight.reset();
        return;
    }
    auto const calendar = Calendar::current();
    auto const now = m_clock.now();
    m_nextMidnight.reset();
    if (auto const today = calendar.startOfDay(now)) {
        // Goes by calendar day, since a day with a zone shift lasts 23 or 25 hours.
        if (auto const tomorrow = calendar.addingDays(1, *today))
            m_nextMidnight = calendar.startOfDay(*tomorrow);
    }
    // A deadline not after now would expire at once, again and again.
    if (!m_nextMidnight || *m_nextMidnight <= now) {
        m_timer.disarm();
        m_nextMidnight.reset();
        return;
    }
    m_timer.arm(*m_nextMidnight, CancelOnClockSet::yes);
}

} // namespace leafshade
