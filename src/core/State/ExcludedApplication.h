#pragma once

#include <optional>
#include <string>

namespace leafshade {

// An application the user excluded: while it is frontmost the overlay pauses.
struct ExcludedApplication {
    std::string desktopEntryId;
    std::string displayName;
    // Where the application lives, as an absolute URL text (a file URL for an
    // application on disk), when known.
    std::optional<std::string> location;

    bool operator==(const ExcludedApplication&) const = default;
};

} // namespace leafshade
