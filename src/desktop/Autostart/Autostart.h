#pragma once

#include "Support/ErrorOr.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// Start at login through an XDG autostart entry named leafshade.desktop.
// What is on disk is the truth: nothing is cached, so an entry removed or
// edited by hand shows at the next question.
class Autostart {
public:
    // The user's entry goes to $XDG_CONFIG_HOME/autostart (~/.config when that
    // is unset or relative); system entries are looked up in each folder of
    // $XDG_CONFIG_DIRS (/etc/xdg by default). The entry starts this program,
    // or `programPath` (the instance program, when the command writes it).
    static Autostart forCurrentUser();
    static Autostart forCurrentUser(std::string programPath);

    Autostart(std::filesystem::path userFolder, std::vector<std::filesystem::path> systemFolders,
              std::string programPath);

    // True when the entry that the session would read starts Leafshade: the
    // user's own if there is one, else the first system one; an entry marked
    // Hidden=true or X-GNOME-Autostart-enabled=false does not.
    bool isEnabled() const;

    // Each fails when the file could not be written or removed.
    ErrorOr<void> enable() const;
    ErrorOr<void> disable() const;

    std::filesystem::path userEntryPath() const;

    // The option the entry passes so that a start at login stays quiet.
    static constexpr char const* loginOption = "--autostart";

private:
    std::filesystem::path m_userFolder;
    std::vector<std::filesystem::path> m_systemFolders;
    std::string m_programPath;
};

// Quotes a path for the Exec key of a desktop entry.
std::string quoteDesktopExecArgument(const std::string& argument);

} // namespace leafshade
