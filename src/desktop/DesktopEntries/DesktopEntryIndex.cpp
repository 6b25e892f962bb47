/*
 * Turns the applications folders named by the environment into one ordered list of entries, and
 * answers which entry a window or a file belongs to. The folder order set up from the environment
 * carries through everything: the scan walks the folders in that order and keeps the first file
 * for an ID, and the lookup tables keep the first entry for a key. Window matching then goes
 * through those tables from the most explicit hint to the weakest. The tables hold positions in
 * the entry list, so a returned pointer is good only while its index lives.
 */
#include "DesktopEntries/DesktopEntryIndex.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace leafshade {

namespace {

// Changes ASCII letters only, whatever the process locale, and leaves the bytes of UTF-8 text
// alone. Keys and lookups must both go through it to match.
std::string lowercase(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Makes "/usr/share/" and "/usr/share" the same text, so the duplicate check on folders sees them
// as one. A lone "/" stays.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The desktop files below `folder`, as paths relative to it, sorted.
std::vector<std::string> desktopFilesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    // A missing folder sets the error and gives an empty list; an error further on ends the walk
    // but keeps what was found. Links to folders are not entered.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        auto const& path = it->path();
        if (path.extension() != ".desktop")
            continue;
        // Kept apart from the loop's own error, so one file whose type cannot be read does not end
        // the walk.
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        found.push_back(path.lexically_relative(folder).string());
    }
    // Directory order is unspecified. Sorting settles which file wins when two in one folder give
    // the same ID: "a-b.desktop" sorts before "a/b.desktop", and both give "a-b".
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

DesktopEntrySources DesktopEntrySources::fromEnvironment() {
    auto variable = [](char const* name) -> std::string {
        char const* value = std::getenv(name);
        return value ? value : "";
    };
    std::vector<std::string> dataFolders;
    auto dataHome = variable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as unset. Without HOME as well, there is no per-user folder
    // at all.
    if (dataHome.empty() || dataHome.front() != '/') {
        auto home = variable("HOME");
        dataHome = home.empty() ? std::string() : home + "/.local/share";
    }
    // Goes in first, so the user's own entries take precedence over the system's.
    if (!dataHome.empty())
        dataFolders.push_back(dataHome);
    auto dataDirs = variable("XDG_DATA_DIRS");
    if (dataDirs.empty())
        dataDirs = "/usr/local/share/:/usr/share/";
    std::string_view rest = dataDirs;
    // Empty and relative parts are dropped: "/a::b:/c" gives "/a" and "/c".
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (!folder.empty() && folder.front() == '/')
            dataFolders.emplace_back(folder);
    }

    DesktopEntrySources sources;
    for (auto& folder : dataFolders) {
        auto applications = withoutTrailingSlashes(folder) + "/applications";
        // A folder named twice keeps its first, higher, place.
        if (std::find(sources.applicationFolders.begin(), sources.applicationFolders.end(), applications) ==
            sources.applicationFolders.end())
            sources.applicationFolders.push_back(std::move(applications));
    }
    sources.locale = MessagesLocale::fromEnvironment();
    sources.searchPath = variable("PATH");
    if (sources.searchPath.empty())
        sources.searchPath = "/usr/local/bin:/usr/bin:/bin";
    return sources;
}

// Reads the folders in order of precedence and builds a new, constant index, which the catalog can
// prepare on its reader thread and then swap in.
std::shared_ptr<const DesktopEntryIndex> DesktopEntryIndex::scan(const DesktopEntrySources& sources) {
    std::vector<DesktopEntry> entries;
    std::set<std::string, std::less<>> seen;
    for (auto const& folder : sources.applicationFolders) {
        for (auto const& relative : desktopFilesBelow(folder)) {
            // Cuts the 8 characters of ".desktop"; a subfolder becomes a prefix, so
            // "kde/foo.desktop" gives "kde-foo".
            auto id = relative.substr(0, relative.size() - 8);
            std::replace(id.begin(), id.end(), '/', '-');
            if (seen.contains(id))
                continue;
            auto entry = readDesktopEntry(folder + "/" + relative, id, sources.locale, sources.searchPath);
            // An unreadable file hides nothing: the entry further down stays.
            if (!entry)
                continue;
            // Must come before the check below: an entry with Hidden=true in the user's folder is
            // left out itself, yet still masks the same ID in later folders.
            seen.insert(id);
            if (entry->isHidden || !entry->isApplication)
                continue;
            entries.push_back(std::move(*entry));
        }
    }
    return std::make_shared<const DesktopEntryIndex>(std::move(entries));
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<DesktopEntry> entries)
    : m_entries(std::move(entries)) {
    // emplace keeps the first, so precedence order decides every table.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        auto const& entry = m_entries[i];
        m_byID.emplace(entry.id, i);
        m_byLowercaseID.emplace(lowercase(entry.id), i);
        if (!entry.startupWMClass.empty())
            m_byStartupWMClass.emplace(entry.startupWMClass, i);
        for (auto const& program : entry.programs)
            m_byProgram.emplace(program, i);
    }
}

const DesktopEntry* DesktopEntryIndex::find(std::string_view id) const {
    auto found = m_byID.find(id);
    return found == m_byID.end() ? nullptr : &m_entries[found->second];
}

const DesktopEntry* DesktopEntryIndex::findByStartupWMClass(std::string_view wmClass) const {
    if (wmClass.empty())
        return nullptr;
    auto found = m_byStartupWMClass.find(wmClass);
    return found == m_byStartupWMClass.end() ? nullptr : &m_entries[found->second];
}

const DesktopEntry* DesktopEntryIndex::findByIDIgnoringCase(std::string_view name) const {
    if (name.empty())
        return nullptr;
    auto found = m_byLowercaseID.find(lowercase(name));
    return found == m_byLowercaseID.end() ? nullptr : &m_entries[found->second];
}

const DesktopEntry* DesktopEntryIndex::findByProgram(std::string_view program) const {
    auto found = m_byProgram.find(program);
    return found == m_byProgram.end() ? nullptr : &m_entries[found->second];
}

// A hint that matches no entry falls through to the next one; only the program lookup at the end
// is final.
std::optional<std::string> DesktopEntryIndex::identify(const WindowIdentity& window,
                                                       std::string_view procRoot) const {
    auto answer = [](const DesktopEntry* entry) -> std::optional<std::string> {
        if (!entry)
            return std::nullopt;
        return entry->id;
    };
    if (window.gtkApplicationID) {
        if (auto const* entry = find(*window.gtkApplicationID))
            return entry->id;
    }
    if (window.kdeDesktopFile) {
        // Some programs give a file name, or even a path.
        std::string_view name = *window.kdeDesktopFile;
        if (auto slash = name.rfind('/'); slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
        if (name.ends_with(".desktop"))
            name.remove_suffix(8);
        if (auto const* entry = find(name))
            return entry->id;
    }
    // Both class names are tried against StartupWMClass before either is tried as an ID, so an
    // instance that an entry declares beats a class that merely resembles an ID.
    for (auto const* wmClass : {&window.wmClassClass, &window.wmClassInstance}) {
        if (auto const* entry = findByStartupWMClass(*wmClass))
            return entry->id;
    }
    for (auto const* wmClass : {&window.wmClassClass, &window.wmClassInstance}) {
        if (auto const* entry = findByIDIgnoringCase(*wmClass))
            return entry->id;
    }
    if (window.pid && *window.pid > 0 && !m_byProgram.empty()) {
        auto link = std::string(procRoot) + "/" + std::to_string(*window.pid) + "/exe";
        char target[PATH_MAX];
        // readlink adds no terminating zero, so the length alone marks the end. It fails when the
        // process is gone or may not be inspected, and the window then stays unidentified.
        auto length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) {
            std::string_view program(target, static_cast<size_t>(length));
            // A program replaced by an upgrade while it runs.
            if (program.ends_with(" (deleted)"))
                program.remove_suffix(10);
            // Works because the entries' programs are stored with links resolved, as the kernel
            // reports the running file. When several entries start one program, the first is
            // given.
            return answer(findByProgram(program));
        }
    }
    return std::nullopt;
}

// Gives a file below one of the folders the same ID the scan would, and any other file its bare
// name.
std::optional<std::string> DesktopEntryIndex::idForPath(const std::string& path,
                                                        const std::vector<std::string>& applicationFolders) {
    namespace fs = std::filesystem;
    if (!path.ends_with(".desktop"))
        return std::nullopt;
    // Compared as written and with links resolved, so a folder reached
    // through a link still counts.
    auto forms = [](const fs::path& place) {
        std::error_code error;
        std::vector<fs::path> result{fs::absolute(place, error).lexically_normal()};
        auto resolved = fs::weakly_canonical(place, error);
        if (!error && resolved != result.front())
            result.push_back(resolved);
        return result;
    };
    auto const files = forms(path);
    for (auto const& folder : applicationFolders) {
        for (auto const& base : forms(folder)) {
            for (auto const& file : files) {
                // A file outside the folder gives a path that starts with "..", and the next form
                // or folder is tried.
                auto relative = file.lexically_relative(base).string();
                if (relative.empty() || relative.starts_with(".."))
                    continue;
                auto id = relative.substr(0, relative.size() - 8);
                std::replace(id.begin(), id.end(), '/', '-');
                return id;
            }
        }
    }
    auto slash = path.rfind('/');
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A file named just ".desktop" leaves nothing for an ID.
    if (name.size() <= 8)
        return std::nullopt;
    return name.substr(0, name.size() - 8);
}

} // namespace leafshade
