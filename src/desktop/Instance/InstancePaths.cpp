#include "Instance/InstancePaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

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

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A fresh account may have no cache folder yet; the folder above it is the
// home folder, which is never made here.
std::optional<std::string> ensureCacheFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

// Only letters, digits, dots and dashes, so the name is one plain folder name.
std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string result;
    for (char const* c = name; *c; ++c) {
        bool const plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '-' || (*c == '.' && c != name);
        result.push_back(plain ? *c : '_');
    }
    return result;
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

std::string userCacheFolder(uid_t uid) {
    // Relative values are to be ignored, by the base directory conventions.
    if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return cache;
    if (char const* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache";
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return std::string(found->pw_dir) + "/.cache";
}

std::variant<InstanceLocation, InstanceLocationError> locateInstance(const char* runtimeDirectory,
                                                                     uid_t uid) {
    bool const hasRuntimeDirectory = runtimeDirectory && runtimeDirectory[0] == '/';
    return locateInstance(runtimeDirectory, uid, hasRuntimeDirectory ? std::string() : userCacheFolder(uid));
}

std::variant<InstanceLocation, InstanceLocationError> locateInstance(const char* runtimeDirectory, uid_t uid,
                                                                     const std::string& cacheFolder) {
    std::string base;
    std::string directory;
    // A relative or empty value is no runtime directory at all.
    if (runtimeDirectory && runtimeDirectory[0] == '/') {
        base = withoutTrailingSlashes(runtimeDirectory);
        directory = (base == "/" ? "" : base) + "/leafshade";
    } else {
        if (cacheFolder.empty() || cacheFolder.front() != '/')
            return InstanceLocationError{
                "there is neither a runtime folder (XDG_RUNTIME_DIR) nor a home folder"};
        base = withoutTrailingSlashes(cacheFolder);
        if (auto problem = ensureCacheFolder(base))
            return InstanceLocationError{*problem};
        directory = (base == "/" ? "" : base) + "/leafshade-" + hostName();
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
