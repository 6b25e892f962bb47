#pragma once

#include "EventLoop/FdEventSource.h"
#include "Linux/TimeZoneWatcher.h"
#include "Linux/TimerFdWallClockTimer.h"
#include "Linux/WallClockMonitor.h"
#include "Platform/Clock.h"
#include "Platform/SystemEvents.h"
#include "Platform/WallClockTimer.h"

#include <array>
#include <string>

namespace leafshade {

// Everything the schedule needs from Linux, in one object the program
// creates before the AppDelegate and keeps for its lifetime:
//  - timer(): the schedule's one-shot wall-clock timer (a timerfd);
//  - systemEvents(): clock set and new day (a cancel-on-set timerfd at local
//    midnight), time-zone change (inotify on <folder>/localtime), and wake,
//    which the resume watcher reports through notifyWake().
// The main loop watches every sources() entry with fd() >= 0 and calls its
// onReadable() when readable; nothing here polls or runs a thread.
class LinuxScheduleServices {
public:
    // Picks up the host time zone (TZ, then <folder>/localtime) at once.
    explicit LinuxScheduleServices(const Clock&, std::string configurationFolder = "/etc");
    LinuxScheduleServices(const LinuxScheduleServices&) = delete;
    LinuxScheduleServices& operator=(const LinuxScheduleServices&) = delete;

    WallClockTimer& timer() { return m_timer; }
    SystemEvents& systemEvents() { return m_events; }
    std::array<FdEventSource*, 3> sources() { return {&m_timer, &m_wallClock, &m_timeZone}; }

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
};

} // namespace leafshade
