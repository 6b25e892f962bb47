#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace leafshade {

// Where one user's running instance can be reached: a private folder holding
// the listening socket and the lock file that decides which process is the
// instance.
struct InstanceLocation {
    std::string directory;
    std::string socketPath;
    std::string lockPath;
};

struct InstanceLocationError {
    std::string message;
};

// Inside $XDG_RUNTIME_DIR ("leafshade/") when it is set to an absolute path;
// otherwise a folder of the user's own under the temporary directory
// ("/tmp/leafshade-<uid>"). Either folder is created with mode 0700 and
// refused if it is not a real folder owned by `uid` with no access for others,
// or if the folder holding it belongs to another user (root aside) or lets
// others rename its entries (writable by them without the sticky bit).
std::variant<InstanceLocation, InstanceLocationError> locateInstance(const char* runtimeDirectory, uid_t uid);

// Creates `path` (one level) with mode 0700 if missing, then checks it without
// following a symbolic link: a folder, owned by `uid`, no group or other
// permission bits. Returns the reason when it is not fit to hold the socket.
std::optional<std::string> ensurePrivateDirectory(const std::string& path, uid_t uid);

} // namespace leafshade
