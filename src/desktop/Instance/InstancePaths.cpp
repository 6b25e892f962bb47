#include "Instance/InstancePaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>

namespace leafshade {

namespace {

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// Whoever may rename entries in the folder that holds ours could move ours
// away and put their own in its place, however private ours is. Only root or
// the user may own it, and if others may write to it, the sticky bit must
// keep them to their own entries (as in /tmp).
std::optional<std::string> checkEnclosingDirectory(const std::string& path, uid_t uid) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "cannot inspect " + path + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    if (info.st_uid != uid && info.st_uid != 0)
        return path + " belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return path + " is writable by other users (mode " + octalMode(info.st_mode) + ")";
    return std::nullopt;
}

} // namespace

std::optional<std::string> ensurePrivateDirectory(const std::string& path, uid_t uid) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + path + ": " + std::strerror(errno);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "cannot inspect " + path + ": " + std::strerror(errno);
    // Someone else could have put a link or their own folder here first (the
    // temporary directory is shared); a socket there would talk to them.
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    if (info.st_uid != uid)
        return path + " belongs to another user";
    if ((info.st_mode & 0077) != 0)
        return path + " is open to other users (mode " + octalMode(info.st_mode) + ")";
    return std::nullopt;
}

std::variant<InstanceLocation, InstanceLocationError> locateInstance(const char* runtimeDirectory,
                                                                     uid_t uid) {
    std::string base = "/tmp";
    std::string directory;
    // A relative or empty value is no runtime directory at all.
    if (runtimeDirectory && runtimeDirectory[0] == '/') {
        base = runtimeDirectory;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        directory = (base == "/" ? "" : base) + "/leafshade";
    } else {
        directory = "/tmp/leafshade-" + std::to_string(uid);
    }
    if (auto problem = checkEnclosingDirectory(base, uid))
        return InstanceLocationError{*problem};
    if (auto problem = ensurePrivateDirectory(directory, uid))
        return InstanceLocationError{*problem};

    InstanceLocation location{directory, directory + "/instance.sock", directory + "/instance.lock"};
    if (location.socketPath.size() >= sizeof(sockaddr_un::sun_path))
        return InstanceLocationError{"the socket path " + location.socketPath + " is too long"};
    return location;
}

} // namespace leafshade
