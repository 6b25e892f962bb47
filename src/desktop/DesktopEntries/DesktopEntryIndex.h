#pragma once

#include "DesktopEntries/DesktopEntry.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace leafshade {

// Where desktop entries are looked for: the `applications` folder of
// $XDG_DATA_HOME and of each of $XDG_DATA_DIRS, highest precedence first.
struct DesktopEntrySources {
    std::vector<std::string> applicationFolders;
    MessagesLocale locale;
    // PATH, for Exec and TryExec programs named without a folder.
    std::string searchPath;

    // From the environment, with the XDG defaults for unset or empty
    // variables (~/.local/share, then /usr/local/share and /usr/share);
    // relative entries are ignored, as the base-directory rules say.
    static DesktopEntrySources fromEnvironment();
};

// What the window system says about a window, for finding its application.
struct WindowIdentity {
    std::optional<std::string> gtkApplicationID{};
    std::optional<std::string> kdeDesktopFile{};
    std::string wmClassInstance{};
    std::string wmClassClass{};
    // The process that owns the window (_NET_WM_PID), if it said.
    std::optional<pid_t> pid{};
};

// A snapshot of the installed desktop entries and the tables for matching
// windows to them. Immutable once scanned.
class DesktopEntryIndex {
public:
    // Every entry of every folder; an ID found in a folder of higher
    // precedence hides the same ID further down, and Hidden=true entries
    // (and anything not Type=Application) take their ID out altogether.
    static std::shared_ptr<const DesktopEntryIndex> scan(const DesktopEntrySources& sources);
    // An index over entries already read, in precedence order.
    explicit DesktopEntryIndex(std::vector<DesktopEntry> entries);

    // In precedence order: folder by folder, each folder's files by path.
    const std::vector<DesktopEntry>& entries() const { return m_entries; }
    const DesktopEntry* find(std::string_view id) const;

    // The desktop-file ID of the application a window belongs to, by the
    // rules desktop shells use, in order, stopping at the first that names
    // an entry here: _GTK_APPLICATION_ID; _KDE_NET_WM_DESKTOP_FILE; WM_CLASS
    // class or instance equal to an entry's StartupWMClass; WM_CLASS class
    // or instance equal to an entry's ID, letter case ignored; the program
    // of the owning process (/proc/PID/exe) equal to an entry's Exec or
    // TryExec program. `procRoot` is where process folders are found.
    std::optional<std::string> identify(const WindowIdentity& window,
                                        std::string_view procRoot = "/proc") const;

    // The desktop-file ID for a file at `path`: its path below one of the
    // `applicationFolders` with "/" turned into "-", or else its file name;
    // without ".desktop". Empty unless the name ends in ".desktop".
    static std::optional<std::string> idForPath(const std::string& path,
                                                const std::vector<std::string>& applicationFolders);

private:
    const DesktopEntry* findByStartupWMClass(std::string_view wmClass) const;
    const DesktopEntry* findByIDIgnoringCase(std::string_view name) const;
    const DesktopEntry* findByProgram(std::string_view program) const;

    std::vector<DesktopEntry> m_entries;
    // Indexes into m_entries. Where several entries share a key, the one of
    // highest precedence wins (then the smallest ID).
    std::map<std::string, size_t, std::less<>> m_byID;
    std::map<std::string, size_t, std::less<>> m_byStartupWMClass;
    std::map<std::string, size_t, std::less<>> m_byLowercaseID;
    std::map<std::string, size_t, std::less<>> m_byProgram;
};

} // namespace leafshade
