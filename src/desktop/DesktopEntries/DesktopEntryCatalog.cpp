#include "DesktopEntries/DesktopEntryCatalog.h"

#include "EventLoop/SourceFailure.h"
#include "Support/DisplayNameCollator.h"
#include "System/System.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace leafshade {

namespace {

InstalledApplication installedApplication(const DesktopEntry& entry) {
    return {.id = entry.id,
            .displayName = entry.displayName,
            .location = fileURL(entry.path),
            .iconName = entry.iconName};
}

// Changes of the entries themselves and of the folders that hold them.
constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A missing folder is waited for in the nearest folder above it that exists.
// Added to what a folder already has, so one that is both keeps both.
constexpr uint32_t ancestorEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

constexpr char const* watchFeature = "New and removed applications will show only after a restart";

// An empty name in a watch's purposes: the watch is for the entries in the
// folder; any other name is a folder awaited there.
constexpr std::string_view entriesPurpose;

bool matters(const inotify_event& event, const std::vector<std::string>* purposes) {
    if (event.mask & IN_Q_OVERFLOW)
        return true;
    // A watch that ended: one this catalog removed, or one of a folder that
    // went away (which its own IN_DELETE_SELF or IN_MOVE_SELF reported).
    if (event.mask & IN_IGNORED)
        return false;
    // A watch added by a reading still in progress: no purpose known yet.
    if (!purposes)
        return true;
    std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
    for (auto const& purpose : *purposes) {
        if (purpose == entriesPurpose) {
            // The folder itself, a folder in it, or an entry; editors'
            // temporary files and the caches of other tools are no entries.
            if (name.empty() || (event.mask & IN_ISDIR) || name.ends_with(".desktop"))
                return true;
        } else if (name == purpose) {
            return true;
        }
    }
    return false;
}

} // namespace

DesktopEntryCatalog::DesktopEntryCatalog(DesktopEntrySources sources)
    : m_sources(std::move(sources)) {
    adopt(read(m_sources, -1));
}

DesktopEntryCatalog::DesktopEntryCatalog(DesktopEntrySources sources, EventLoop& loop)
    : m_sources(std::move(sources))
    , m_loop(&loop) {
    // Each made and checked in turn, so each failure names its own cause.
    m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_inotify.isValid())
        reportFailedSource(watchFeature, Error::fromErrno("inotify_init1", errno));
    // Without it the later readings run on the main thread.
    m_readingDone.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_readingDone.isValid())
        reportFailedSource("Installed applications are read again on the main thread",
                           Error::fromErrno("eventfd", errno));
    // The first reading is awaited: the window rules need the entries from
    // the start.
    adopt(read(m_sources, m_inotify.get()));
    if (m_inotify.isValid())
        m_inotifyWatch = m_loop->watchReadable(m_inotify.get(), [this] { drainNotifications(); });
    if (m_readingDone.isValid())
        m_readingDoneWatch = m_loop->watchReadable(m_readingDone.get(), [this] { finishReading(); });
}

DesktopEntryCatalog::~DesktopEntryCatalog() {
    if (m_reader.joinable())
        m_reader.join();
}

DesktopEntryCatalog::Reading DesktopEntryCatalog::read(const DesktopEntrySources& sources, int inotify) {
    namespace fs = std::filesystem;
    Reading reading;
    auto add = [&](const fs::path& folder, uint32_t mask, std::string_view purpose) {
        int watch = ::inotify_add_watch(inotify, folder.c_str(), mask | IN_MASK_ADD);
        if (watch < 0) {
            // Gone meanwhile is no failure: its removal causes another reading.
            if (int const error = errno; error != ENOENT && error != ENOTDIR)
                reportFailedSource(watchFeature, Error::fromErrno("cannot watch " + folder.string(), error));
            return;
        }
        auto& purposes = reading.watches[watch];
        if (std::find(purposes.begin(), purposes.end(), purpose) == purposes.end())
            purposes.emplace_back(purpose);
    };
    for (auto const& folder : inotify >= 0 ? sources.applicationFolders : std::vector<std::string>{}) {
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            add(folder, folderEvents, entriesPurpose);
            // Entries in subfolders (vendor-name.desktop as vendor/name.desktop).
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
            for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                std::error_code typeError;
                if (it->is_directory(typeError) && !it->is_symlink(typeError))
                    add(it->path(), folderEvents, entriesPurpose);
            }
            continue;
        }
        fs::path const missing(folder);
        for (auto above = missing.parent_path(); !above.empty(); above = above.parent_path()) {
            if (fs::is_directory(above, error)) {
                auto below = missing.lexically_relative(above);
                if (!below.empty())
                    add(above, ancestorEvents, below.begin()->string());
                break;
            }
            if (above == above.root_path())
                break;
        }
    }
    reading.index = DesktopEntryIndex::scan(sources);
    return reading;
}

void DesktopEntryCatalog::adopt(Reading reading) {
    // Watches of folders no longer wanted (a folder that went, the folder
    // above one that came) end here; the kernel's IN_IGNORED for them is
    // no change.
    for (auto const& [watch, purposes] : m_watches) {
        if (!reading.watches.contains(watch))
            ::inotify_rm_watch(m_inotify.get(), watch);
    }
    m_watches = std::move(reading.watches);
    m_index = std::move(reading.index);
    ++m_readCount;
}

void DesktopEntryCatalog::drainNotifications() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    while (true) {
        auto read = System::read(m_inotify.get(), buffer, sizeof buffer);
        if (read.isError() || read.value() == 0)
            break;
        for (size_t offset = 0; offset + sizeof(inotify_event) <= read.value();) {
            auto const* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            auto found = m_watches.find(event->wd);
            if (!changed)
                changed = matters(*event, found == m_watches.end() ? nullptr : &found->second);
            offset += sizeof(inotify_event) + event->len;
        }
    }
    if (!changed)
        return;
    // Each change puts the reading off, up to a bound from the first one;
    // a timer already set for that bound stays, or changes arriving faster
    // than the loop turns would put it off for ever.
    auto const now = std::chrono::steady_clock::now();
    if (!m_burstStart)
        m_burstStart = now;
    auto const bound = *m_burstStart + longestSettle;
    if (m_settleTimer.isActive() && m_settleDue >= bound)
        return;
    m_settleDue = std::min(now + settleDelay, bound);
    auto const delay = std::max(std::chrono::ceil<std::chrono::milliseconds>(m_settleDue - now),
                                std::chrono::milliseconds(0));
    m_settleTimer = m_loop->startTimer(delay, [this] { settle(); });
}

void DesktopEntryCatalog::settle() {
    m_settleTimer = {};
    m_burstStart.reset();
    // One reading at a time; changes seen during one call for the next.
    if (m_isReading) {
        m_readAgain = true;
        return;
    }
    startReading();
}

void DesktopEntryCatalog::startReading() {
    if (m_readingDone.isValid()) {
        try {
            m_reader = std::thread([this, sources = m_sources, inotify = m_inotify.get()] {
                auto reading = read(sources, inotify);
                {
                    std::scoped_lock lock(m_resultMutex);
                    m_result = std::move(reading);
                }
                uint64_t const one = 1;
                // Cannot fail short of the counter's limit, far beyond one.
                [[maybe_unused]] auto written = ::write(m_readingDone.get(), &one, sizeof one);
            });
            m_isReading = true;
            return;
        } catch (const std::system_error& error) {
            reportFailedSource("Installed applications are read again on the main thread",
                               Error::fromErrno("cannot start a thread", error.code().value()));
        }
    }
    adopt(read(m_sources, m_inotify.get()));
    m_changed.emit();
}

void DesktopEntryCatalog::finishReading() {
    uint64_t count = 0;
    static_cast<void>(System::read(m_readingDone.get(), &count, sizeof count));
    std::optional<Reading> reading;
    {
        std::scoped_lock lock(m_resultMutex);
        reading = std::exchange(m_result, std::nullopt);
    }
    if (!reading)
        return;
    if (m_reader.joinable())
        m_reader.join();
    m_isReading = false;
    adopt(std::move(*reading));
    m_changed.emit();
    if (std::exchange(m_readAgain, false))
        startReading();
}

std::vector<InstalledApplication> DesktopEntryCatalog::installedApplications() const {
    std::vector<InstalledApplication> result;
    for (auto const& entry : m_index->entries()) {
        if (!entry.noDisplay)
            result.push_back(installedApplication(entry));
    }
    DisplayNameCollator const collator;
    std::stable_sort(result.begin(), result.end(), [&](const auto& left, const auto& right) {
        return collator.less(left.displayName, right.displayName);
    });
    return result;
}

std::optional<InstalledApplication> DesktopEntryCatalog::application(std::string_view id) const {
    if (auto const* entry = m_index->find(id))
        return installedApplication(*entry);
    return std::nullopt;
}

std::optional<InstalledApplication> DesktopEntryCatalog::readApplicationAt(const std::string& path) const {
    auto id = DesktopEntryIndex::idForPath(path, m_sources.applicationFolders);
    if (!id)
        return std::nullopt;
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error)
        return std::nullopt;
    auto entry = readDesktopEntry(absolute, *id, m_sources.locale, m_sources.searchPath);
    if (!entry || entry->isHidden || !entry->isApplication)
        return std::nullopt;
    return installedApplication(*entry);
}

} // namespace leafshade
