#pragma once

#include "DesktopEntries/DesktopEntryIndex.h"
#include "EventLoop/EventLoop.h"
#include "EventLoop/UniqueFd.h"
#include "Platform/ApplicationCatalog.h"
#include "Support/Signal.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace leafshade {

// The installed applications, as the desktop entries of the XDG data folders
// describe them. Read once at construction; when a loop is given, read again
// whenever one of the folders changes (inotify), once per burst of changes,
// never per window event. Those later readings run on a thread of their own
// (thousands of entries take a tenth of a second, far more on a slow disk)
// and the new index replaces the old one on the main thread. Main thread
// only.
class DesktopEntryCatalog final : public ApplicationCatalog {
public:
    // Reads now, and watches the folders through `loop`.
    DesktopEntryCatalog(DesktopEntrySources sources, EventLoop& loop);
    // Reads now and never again (the command line, tools).
    explicit DesktopEntryCatalog(DesktopEntrySources sources);
    ~DesktopEntryCatalog() override;
    DesktopEntryCatalog(const DesktopEntryCatalog&) = delete;
    DesktopEntryCatalog& operator=(const DesktopEntryCatalog&) = delete;

    // Entries without NoDisplay=true, sorted by display name in the user's
    // locale, letter case ignored.
    std::vector<InstalledApplication> installedApplications() const override;
    // Any installed entry, NoDisplay ones included.
    std::optional<InstalledApplication> application(std::string_view id) const override;
    // A .desktop file anywhere: its ID is its place below one of the
    // folders, or else its file name. Hidden=true or a Type other than
    // Application names no application.
    std::optional<InstalledApplication> readApplicationAt(const std::string& path) const override;

    // The entries as last read; a later re-read replaces it, so hold it
    // only as long as one lookup.
    const DesktopEntryIndex& index() const { return *m_index; }
    const DesktopEntrySources& sources() const { return m_sources; }
    // Fires after the entries were read again.
    Subscription onChange(std::function<void()> handler) const {
        return m_changed.connect(std::move(handler));
    }
    // How often the folders were read, the first time included.
    size_t readCount() const { return m_readCount; }

    // Folder changes are gathered until none came for this long before the
    // entries are read again: installing a package touches many files at
    // once.
    static constexpr std::chrono::milliseconds settleDelay{150};
    // ...but no longer than this after the first change of a burst, so a
    // folder written to without pause is still read now and then.
    static constexpr std::chrono::milliseconds longestSettle{2000};

private:
    // What each watch is for: the entries in its folder (an empty name), or
    // the creation of the named folders in it (on the way to an applications
    // folder that does not exist yet).
    using Watches = std::map<int, std::vector<std::string>>;
    struct Reading {
        std::shared_ptr<const DesktopEntryIndex> index;
        Watches watches;
    };
    // Watches first, then the entries, so an entry written meanwhile is not
    // missed: it causes one more reading. Any thread.
    static Reading read(const DesktopEntrySources& sources, int inotify);

    void drainNotifications();
    void settle();
    void startReading();
    void finishReading();
    void adopt(Reading reading);

    DesktopEntrySources m_sources;
    EventLoop* m_loop = nullptr;
    std::shared_ptr<const DesktopEntryIndex> m_index;
    size_t m_readCount = 0;
    UniqueFd m_inotify;
    Watches m_watches;
    Subscription m_inotifyWatch;
    Subscription m_settleTimer;
    std::optional<std::chrono::steady_clock::time_point> m_burstStart;
    std::chrono::steady_clock::time_point m_settleDue;

    // The reading in progress, and what it hands back through m_readingDone
    // (an eventfd the loop watches).
    std::thread m_reader;
    bool m_isReading = false;
    bool m_readAgain = false;
    UniqueFd m_readingDone;
    Subscription m_readingDoneWatch;
    std::mutex m_resultMutex;
    std::optional<Reading> m_result;

    Signal<> m_changed;
};

} // namespace leafshade
