#pragma once

#include <cstddef>
#include <string>

namespace leafshade {

// A small text file another program or the user may change at any time (a
// desktop entry, the login entry, the preferences file), read so that no such
// change can stall or swell this process: opened without waiting (a FIFO put
// in its place would otherwise block the open until a writer comes), checked
// on the opened descriptor rather than by a path looked up earlier (a swap
// between the two would go unseen), refused unless it is a regular file, and
// read no further than `maximumSize` (a link to /dev/zero or a huge sparse
// file ends there).
struct SmallFile {
    enum class Outcome {
        Read,
        // Nothing there, or something other than a folder stands in the path.
        Missing,
        // A folder, a FIFO, a device, a socket.
        NotARegularFile,
        TooLarge,
        Unreadable,
    };

    Outcome outcome = Outcome::Missing;
    // The whole file when outcome is Read; empty otherwise.
    std::string text;
    // The errno value behind Missing and Unreadable, 0 otherwise.
    int error = 0;

    bool isRead() const { return outcome == Outcome::Read; }
    // For a message to a person: "is a folder", "is too large", strerror...
    std::string describe() const;
};

// Symbolic links are followed: a file kept elsewhere by a dotfile manager is
// still the user's file, and what the link ends at passes the same checks.
SmallFile readSmallFile(const std::string& path, size_t maximumSize);

} // namespace leafshade
