#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafshade {

// An application installed on the system, as the desktop knows it. On Linux
// its identity is the desktop-file ID (without the ".desktop" suffix), its
// name the entry's localized Name, its location the entry's file URL.
struct InstalledApplication {
    std::string id;
    std::string displayName;
    // An absolute URL (file:///usr/share/applications/org.example.App.desktop).
    std::string location;
    // A freedesktop icon name or an absolute path to an image; empty if none.
    std::string iconName;

    bool operator==(const InstalledApplication&) const = default;
};

// The installed applications a person can choose from, and the reading of an
// application description chosen by hand. Main thread only.
class ApplicationCatalog {
public:
    virtual ~ApplicationCatalog() = default;
    // Every application shown in menus, sorted by display name.
    virtual std::vector<InstalledApplication> installedApplications() const = 0;
    // The installed application with this ID, if any.
    virtual std::optional<InstalledApplication> application(std::string_view id) const = 0;
    // Reads an application description from a path anywhere on disk. Empty
    // when it cannot be read or names no application.
    virtual std::optional<InstalledApplication> readApplicationAt(const std::string& path) const = 0;
};

} // namespace leafshade
