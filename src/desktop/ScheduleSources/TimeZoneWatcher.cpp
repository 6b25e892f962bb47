/*
 * Turns inotify events on a folder into at most one callback per wake-up. The constructor opens
 * the descriptor and adds the watch; onReadable drains the queue and looks for the watched names.
 * If setup fails the descriptor is left invalid, and onReadable returns at once.
 */
#include "ScheduleSources/TimeZoneWatcher.h"

#include "EventLoop/SourceFailure.h"
#include "System/System.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>

namespace leafshade {

namespace {

// The zone link, and the file that names the zone where localtime is a
// plain copy.
constexpr std::string_view watchedNames[] = {"localtime", "timezone"};

} // namespace

TimeZoneWatcher::TimeZoneWatcher(std::string configurationFolder, std::function<void()> onChange)
    : m_folder(std::move(configurationFolder))
    , m_onChange(std::move(onChange))
    , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    constexpr char const* feature = "Time zone changes will go unnoticed";
    if (!m_fd.isValid()) {
        reportFailedSource(feature, Error::fromErrno("inotify", errno));
        return;
    }
    // A link renamed over the old one arrives as IN_MOVED_TO. IN_ONLYDIR makes the call fail when
    // the path is not a folder.
    constexpr uint32_t mask =
        IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_ONLYDIR;
    if (::inotify_add_watch(m_fd.get(), m_folder.c_str(), mask) < 0) {
        // Saved first, since building the message could change errno.
        int const error = errno;
        reportFailedSource(feature, Error::fromErrno("cannot watch " + m_folder, error));
        m_fd.reset();
    }
}

void TimeZoneWatcher::onReadable() {
    if (!m_fd.isValid())
        return;
    bool touched = false;
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    // Reads until the non-blocking descriptor has nothing left, so a burst of events leads to one
    // callback.
    for (;;) {
        auto const read = System::read(m_fd.get(), buffer.data(), buffer.size());
        if (read.isError() || read.value() == 0)
            break;
        auto const length = read.value();
        for (size_t offset = 0; offset < length;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            if (event.len > 0) {
                // The kernel pads the name with zeros up to event.len, so the view ends at the
                // first zero.
                std::string_view name(buffer.data() + offset + sizeof event);
                if (std::ranges::find(watchedNames, name) != std::end(watchedNames))
                    touched = true;
            }
            if (event.mask & IN_Q_OVERFLOW)
                touched = true; // events were lost; assume the worst
            offset += sizeof event + event.len;
        }
    }
    if (touched && m_onChange)
        m_onChange();
}

} // namespace leafshade
