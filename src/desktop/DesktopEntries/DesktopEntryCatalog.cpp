#include "DesktopEntries/DesktopEntryCatalog.h"

#include "Support/DisplayNameCollator.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/inotify.h>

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
constexpr uint32_t ancestorEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

} // namespace

DesktopEntryCatalog::DesktopEntryCatalog(DesktopEntrySources sources)
    : m_sources(std::move(sources)) {
    reread();
}

DesktopEntryCatalog::DesktopEntryCatalog(DesktopEntrySources sources, EventLoop& loop)
    : m_sources(std::move(sources))
    , m_loop(&loop)
    , m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Watches go first, so an entry written while the folders are read is
    // not missed: it causes one more reading.
    if (m_inotify.isValid()) {
        watchFolders();
        m_inotifyWatch = m_loop->watchReadable(m_inotify.get(), [this] { drainNotifications(); });
    }
    reread();
}

DesktopEntryCatalog::~DesktopEntryCatalog() = default;

void DesktopEntryCatalog::reread() {
    m_index = DesktopEntryIndex::scan(m_sources);
    ++m_readCount;
}

void DesktopEntryCatalog::watchFolders() {
    namespace fs = std::filesystem;
    for (int watch : m_watches)
        ::inotify_rm_watch(m_inotify.get(), watch);
    m_watches.clear();
    auto add = [&](const fs::path& folder, uint32_t mask) {
        int watch = ::inotify_add_watch(m_inotify.get(), folder.c_str(), mask);
        if (watch >= 0)
            m_watches.push_back(watch);
        return watch >= 0;
    };
    for (auto const& folder : m_sources.applicationFolders) {
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            add(folder, folderEvents);
            // Entries in subfolders (vendor-name.desktop as vendor/name.desktop).
            fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
            for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                std::error_code typeError;
                if (it->is_directory(typeError) && !it->is_symlink(typeError))
                    add(it->path(), folderEvents);
            }
            continue;
        }
        for (auto above = fs::path(folder).parent_path(); !above.empty(); above = above.parent_path()) {
            if (fs::is_directory(above, error)) {
                add(above, ancestorEvents);
                break;
            }
            if (above == above.root_path())
                break;
        }
    }
}

void DesktopEntryCatalog::drainNotifications() {
    alignas(inotify_event) char buffer[4096];
    while (true) {
        auto count = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        break;
    }
    if (m_settleTimer.isActive())
        return;
    m_settleTimer = m_loop->startTimer(settleDelay, [this] {
        m_settleTimer = {};
        // Folders may have come or gone: watch what exists now, then read.
        watchFolders();
        reread();
        m_changed.emit();
    });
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
