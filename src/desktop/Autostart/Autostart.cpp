#include "Autostart/Autostart.h"

#include "DesktopEntries/DesktopEntry.h"
#include "Files/AtomicFile.h"
#include "Files/SmallFile.h"
#include "Preferences/PreferencesFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace leafshade {

namespace {

constexpr char const* entryName = "leafshade.desktop";

std::filesystem::path configHome() {
    if (char const* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/')
        return value;
    char const* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".config";
}

std::vector<std::filesystem::path> configDirs() {
    std::vector<std::filesystem::path> folders;
    char const* value = std::getenv("XDG_CONFIG_DIRS");
    std::stringstream list(value && *value ? value : "/etc/xdg");
    for (std::string folder; std::getline(list, folder, ':');) {
        // Relative entries are invalid and ignored, as the base-directory rules say.
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
    }
    return folders;
}

// The program a login should start. Run from a build folder, the running
// program's own path would tie every future login to that folder; an
// installed `leafshade` on PATH is the one the user means, so it comes
// first. Without one, the running program is all there is.
std::string ownProgramPath() {
    std::error_code error;
    char const* searchPath = std::getenv("PATH");
    std::stringstream folders(searchPath ? searchPath : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || folder.front() != '/')
            continue;
        auto const candidate = std::filesystem::path(folder) / "leafshade";
        auto const status = std::filesystem::status(candidate, error);
        if (!error && std::filesystem::is_regular_file(status) &&
            (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
            return candidate.string();
    }
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("leafshade") : path.string();
}

std::string escapedString(std::string_view text) {
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
            break;
        }
    }
    // Leading spaces of a value are not part of it unless escaped.
    if (!value.empty() && value.front() == ' ')
        value.replace(0, 1, "\\s");
    return value;
}

// Whether TryExec names a program that is there: an absolute path to an
// executable file, or a name found on PATH, as the session looks for it.
bool isInstalled(const std::string& program) {
    auto isExecutableFile = [](const std::string& path) {
        struct stat info{};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos)
        return program.front() == '/' && isExecutableFile(program);
    char const* searchPath = std::getenv("PATH");
    std::stringstream folders(searchPath ? searchPath : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && isExecutableFile(folder + "/" + program))
            return true;
    }
    return false;
}

// Login entries are a few hundred bytes; anything this large is not one.
constexpr size_t maximumEntrySize = 64 * 1024;

// Whether the entry at `path` starts the program: absent entries are nullopt.
// Only the [Desktop Entry] group counts (see readDesktopEntryKeys());
// Booleans are the literal words true and false. An entry whose TryExec program is not installed (removed
// since) starts nothing: the session skips it. Something there that is no readable entry (a folder, a FIFO, a
// device, a huge file) starts nothing, but still hides the entries of the same name below it, as it does for
// the session.
std::optional<bool> entryStartsProgram(const std::filesystem::path& path) {
    auto file = readSmallFile(path, maximumEntrySize);
    if (file.outcome == SmallFile::Outcome::Missing)
        return std::nullopt;
    if (!file.isRead())
        return false;
    bool starts = true;
    readDesktopEntryKeys(file.text, [&starts](std::string_view key, std::string_view value) {
        if (key == "Hidden" && value == "true")
            starts = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            starts = false;
        if (key == "TryExec" && !isInstalled(unescapeDesktopString(value)))
            starts = false;
    });
    return starts;
}

// Written whole and renamed over, so a session starting meanwhile never
// reads half an entry.
ErrorOr<void> writeAtomically(const std::filesystem::path& path, const std::string& contents) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return Error::fromErrno("cannot write " + path.parent_path().string(), error.value());
    return replaceFileAtomically(path.string(), contents, 0644);
}

} // namespace

std::string quoteDesktopExecArgument(const std::string& argument) {
    bool const needsQuotes =
        argument.empty() || argument.find_first_of(" \t\n\r\"'\\><~|&;$*?#()`=%") != std::string::npos;
    std::string quoted;
    if (!needsQuotes) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    // The Exec value is also a string value, whose escapes are undone
    // before the quoting is read: a backslash is written \\, and a line
    // break must not end the line, or what follows it would be keys of the
    // path's author's choosing. A literal % is written %%.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

Autostart Autostart::forCurrentUser() {
    return forCurrentUser(ownProgramPath());
}

Autostart Autostart::forCurrentUser(std::string programPath) {
    return Autostart(
        configHome() / "autostart",
        [] {
            std::vector<std::filesystem::path> folders;
            for (auto& folder : configDirs())
                folders.push_back(folder / "autostart");
            return folders;
        }(),
        std::move(programPath));
}

Autostart::Autostart(std::filesystem::path userFolder, std::vector<std::filesystem::path> systemFolders,
                     std::string programPath)
    : m_userFolder(std::move(userFolder))
    , m_systemFolders(std::move(systemFolders))
    , m_programPath(std::move(programPath)) {}

std::filesystem::path Autostart::userEntryPath() const {
    return m_userFolder / entryName;
}

bool Autostart::isEnabled() const {
    if (auto user = entryStartsProgram(userEntryPath()))
        return *user;
    for (auto const& folder : m_systemFolders) {
        if (auto system = entryStartsProgram(folder / entryName))
            return *system;
    }
    return false;
}

ErrorOr<void> Autostart::enable() const {
    // Entries are UTF-8 text; other control characters have no escape.
    bool const writable = PreferencesFile::isValidUTF8(m_programPath) &&
                          std::none_of(m_programPath.begin(), m_programPath.end(), [](char c) {
                              return (c >= 0 && c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f;
                          });
    if (!writable)
        return Error::withMessage("the program's path " + m_programPath +
                                  " cannot be written in a login entry");
    std::string contents = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Leafshade\n"
                           "Comment=Lay a faint paper texture over every screen\n"
                           // A program removed since (the package was) is
                           // not run at every login: the session skips the
                           // entry.
                           "TryExec=" +
                           escapedString(m_programPath) +
                           "\n"
                           "Exec=" +
                           quoteDesktopExecArgument(m_programPath) + " " + loginOption +
                           "\n"
                           "Icon=leafshade\n"
                           "Terminal=false\n"
                           "NoDisplay=true\n"
                           "X-GNOME-Autostart-enabled=true\n";
    return writeAtomically(userEntryPath(), contents);
}

ErrorOr<void> Autostart::disable() const {
    // A system-wide entry still starts the program unless the user's own
    // entry of the same name hides it.
    for (auto const& folder : m_systemFolders) {
        if (auto system = entryStartsProgram(folder / entryName)) {
            if (!*system)
                break;
            return writeAtomically(userEntryPath(), "[Desktop Entry]\n"
                                                    "Type=Application\n"
                                                    "Name=Leafshade\n"
                                                    "Hidden=true\n");
        }
    }
    if (::unlink(userEntryPath().c_str()) != 0 && errno != ENOENT)
        return Error::fromErrno("cannot remove " + userEntryPath().string(), errno);
    return {};
}

} // namespace leafshade
