#include "ScheduleSources/LinuxScheduleServices.h"

#include "Automation/Calendar.h"

namespace leafshade {

namespace {

// Runs before the members that read the calendar are built.
std::string refreshedFolder(std::string folder) {
    refreshHostTimeZone(folder);
    return folder;
}

} // namespace

LinuxScheduleServices::LinuxScheduleServices(const Clock& clock, EventLoop& loop,
                                             std::string configurationFolder)
    : m_folder(refreshedFolder(std::move(configurationFolder)))
    , m_wallClock(clock, m_events, WallClockMonitor::FollowDays::whenWanted)
    , m_timeZone(m_folder, [this] { timeZoneChanged(); }) {
    m_events.onDaysWanted([this](DaysWanted) { m_wallClock.rearm(); });
    for (FdEventSource* source : std::initializer_list<FdEventSource*>{&m_timer, &m_wallClock, &m_timeZone}) {
        if (source->fd() >= 0)
            m_watches.push_back(loop.watchReadable(source->fd(), [source] { source->onReadable(); }));
    }
}

void LinuxScheduleServices::timeZoneChanged() {
    // glibc and ICU first, so everyone told below reads the new zone; then
    // midnight, which moved with the zone.
    refreshHostTimeZone(m_folder);
    m_wallClock.rearm();
    m_events.post(SystemEvent::timeZoneDidChange);
}

} // namespace leafshade
