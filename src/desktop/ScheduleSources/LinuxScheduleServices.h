#pragma once

#include "EventLoop/EventLoop.h"
#include "Platform/Clock.h"
#include "Platform/SystemEvents.h"
#include "Platform/WallClockTimer.h"
#include "ScheduleSources/TimeZoneWatcher.h"
#include "ScheduleSources/TimerFdWallClockTimer.h"
#include "ScheduleSources/WallClockMonitor.h"

#include <string>
#include <vector>

namespace leafshade {

// Everything the schedule needs from Linux, in one object the program
// creates before the AppCore and keeps for its lifetime:
//  - timer(): the schedule's one-shot wall-clock timer (a timerfd);
//  - systemEvents(): clock set and new day (a cancel-on-set timerfd at local
//    midnight, armed while days are wanted: while a schedule is in effect),
//    time-zone change (inotify on <folder>/localtime), and wake, which the
//    resume watcher reports through notifyWake().
// Each source registers with the loop it is given; nothing here polls or runs
// a thread.
class LinuxScheduleServices {
public:
    // Picks up the host time zone (TZ, then <folder>/localtime): glibc at
    // once, ICU when the first calendar is made.
    LinuxScheduleServices(const Clock&, EventLoop&, std::string configurationFolder = "/etc");
    LinuxScheduleServices(const LinuxScheduleServices&) = delete;
    LinuxScheduleServices& operator=(const LinuxScheduleServices&) = delete;

    WallClockTimer& timer() { return m_timer; }
    SystemEvents& systemEvents() { return m_events; }

    // The machine woke from sleep.
    void notifyWake() { m_events.post(SystemEvent::didWake); }

    // Exposed for tests of the individual sources.
    WallClockMonitor& wallClockMonitor() { return m_wallClock; }

private:
    void timeZoneChanged();

    std::string m_folder;
    SystemEventHub m_events;
    TimerFdWallClockTimer m_timer;
    WallClockMonitor m_wallClock;
    TimeZoneWatcher m_timeZone;
    std::vector<Subscription> m_watches;
};

} // namespace leafshade
