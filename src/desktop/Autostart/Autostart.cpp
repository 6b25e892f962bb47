#include "Autostart/Autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

std::string ownProgramPath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("leafshade") : path.string();
}

// Whether the entry at `path` starts the program: absent entries are nullopt.
// Only the [Desktop Entry] group counts; Booleans are the literal words true and false.
std::optional<bool> entryStartsProgram(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    bool inMainGroup = false;
    bool starts = true;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto trim = [](std::string text) {
            auto const first = text.find_first_not_of(" \t");
            auto const last = text.find_last_not_of(" \t");
            return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        };
        auto key = trim(line.substr(0, equals));
        auto value = trim(line.substr(equals + 1));
        if (key == "Hidden" && value == "true")
            starts = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            starts = false;
    }
    return starts;
}

std::string describe(const std::filesystem::path& path, int error) {
    return "cannot write " + path.string() + ": " + std::strerror(error);
}

// Writes the whole file next to its place and renames it over, so a session
// starting meanwhile never reads half an entry.
std::optional<std::string> writeAtomically(const std::filesystem::path& path, const std::string& contents) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return describe(path.parent_path(), error.value());
    auto temporary = path.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return describe(path, errno);
    ::fchmod(fd, 0644);
    size_t written = 0;
    while (written < contents.size()) {
        auto n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int const saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return describe(path, saved);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int const saved = errno;
        ::unlink(temporary.c_str());
        return describe(path, saved);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int const saved = errno;
        ::unlink(temporary.c_str());
        return describe(path, saved);
    }
    return std::nullopt;
}

} // namespace

std::string quoteDesktopExecArgument(const std::string& argument) {
    bool const needsQuotes =
        argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") != std::string::npos;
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
    // The Exec value is also a string value, whose own escape is the
    // backslash; a literal % is written %%.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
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

std::optional<std::string> Autostart::enable() const {
    std::string contents = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Leafshade\n"
                           "Comment=Lay a faint paper texture over every screen\n"
                           "Exec=" +
                           quoteDesktopExecArgument(m_programPath) + " " + loginOption +
                           "\n"
                           "Icon=leafshade\n"
                           "Terminal=false\n"
                           "NoDisplay=true\n"
                           "X-GNOME-Autostart-enabled=true\n";
    return writeAtomically(userEntryPath(), contents);
}

std::optional<std::string> Autostart::disable() const {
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
        return "cannot remove " + userEntryPath().string() + ": " + std::strerror(errno);
    return std::nullopt;
}

} // namespace leafshade
