#pragma once

#include "EventLoop/FdEventSource.h"
#include "EventLoop/UniqueFd.h"

#include <functional>
#include <string>

namespace leafshade {

// Notices a change of the host time zone: inotify on the configuration
// folder for the entries "localtime" and "timezone". "localtime" is normally
// a symlink that tools replace (write a new link, rename it over the old
// one), so the folder is watched rather than the link, whose target would be
// followed instead.
class TimeZoneWatcher final : public FdEventSource {
public:
    // `onChange` runs once per batch of events that touch the entry. When
    // the folder cannot be watched the watcher stays inert (fd() is -1) and
    // says so once in the log.
    TimeZoneWatcher(std::string configurationFolder, std::function<void()> onChange);
    TimeZoneWatcher(const TimeZoneWatcher&) = delete;
    TimeZoneWatcher& operator=(const TimeZoneWatcher&) = delete;

    int fd() const override { return m_fd.get(); }
    void onReadable() override;

    const std::string& configurationFolder() const { return m_folder; }

private:
    std::string m_folder;
    std::function<void()> m_onChange;
    UniqueFd m_fd;
};

} // namespace leafshade
