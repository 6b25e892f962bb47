#pragma once

#include "Support/ErrorOr.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace leafshade {

// Where one user's running instance can be reached: a private folder holding
// the listening socket and the lock file that decides which process is the
// instance.
struct InstanceLocation {
    std::string directory;
    std::string socketPath;
    std::string lockPath;
    // Abstract socket names (without the leading NUL) for the user on each
    // display this process would draw on: the instance listens on them too,
    // so a process that finds another folder (no runtime folder in its
    // environment, or the folder removed) still meets it.
    std::vector<std::string> displayAddresses = {};
};

// What names the displays of an environment, each as one text: the Wayland
// socket by its absolute path ("wayland:/run/user/1000/wayland-0", a
// relative WAYLAND_DISPLAY taken in the runtime folder, else in
// /run/user/<uid>, links resolved), and
// the X display without its screen ("x11::0" for ":0", ":0.1", "unix:0" and
// "unix/:0"; "x11:host:10" for another host, lowercased; "x11:/path" for a
// socket path). Null or empty values give nothing.
std::vector<std::string> displayKeys(const char* waylandDisplay, const char* x11Display,
                                     const char* runtimeDirectory, uid_t uid);

// The abstract socket name of `uid`'s instance on the display `key`: readable
// while it fits, else a digest of the key.
std::string displayAddress(uid_t uid, const std::string& key);

// Inside $XDG_RUNTIME_DIR ("leafshade/") when it is set to an absolute path.
// Otherwise in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache, made
// if missing), as "leafshade-<host name>": a shared folder such as /tmp would
// let another user take the name first and keep Leafshade from starting, and
// the host name keeps the machines that share a home folder apart. The folder
// is created with mode 0700 and refused if it is not a real folder owned by
// `uid` with no access for others, or if the folder holding it belongs to
// another user (root aside) or lets others rename its entries (writable by
// them without the sticky bit).
ErrorOr<InstanceLocation> locateInstance(const char* runtimeDirectory, uid_t uid);
// The same with the cache folder given rather than found (empty: none).
ErrorOr<InstanceLocation> locateInstance(const char* runtimeDirectory, uid_t uid,
                                         const std::string& cacheFolder);

// $XDG_CACHE_HOME when absolute, else .cache in $HOME or in the home folder
// of `uid`; empty when there is none.
std::string userCacheFolder(uid_t uid);

// Creates `path` (one level) with mode 0700 if missing, then checks it without
// following a symbolic link: a folder, owned by `uid`, no group or other
// permission bits. Fails, saying why, when it is not fit to hold the socket.
ErrorOr<void> ensurePrivateDirectory(const std::string& path, uid_t uid);

} // namespace leafshade
