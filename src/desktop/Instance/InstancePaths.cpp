#include "Instance/InstancePaths.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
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
ErrorOr<void> checkEnclosingDirectory(const std::string& path, uid_t uid) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return Error::fromErrno("cannot inspect " + path, errno);
    if (!S_ISDIR(info.st_mode))
        return Error::withMessage(path + " is not a folder");
    if (info.st_uid != uid && info.st_uid != 0)
        return Error::withMessage(path + " belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return Error::withMessage(path + " is writable by other users (mode " + octalMode(info.st_mode) +
                                  ")");
    return {};
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A fresh account may have no cache folder yet; the folder above it is the
// home folder, which is never made here.
ErrorOr<void> ensureCacheFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::fromErrno("cannot create " + path, errno);
    return {};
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

std::string x11Key(std::string_view display) {
    if (display.front() == '/') {
        // A socket path, with an optional ":screen": kept but for the screen.
        auto colon = display.rfind(':');
        if (colon != std::string_view::npos && colon > display.rfind('/'))
            display = display.substr(0, colon);
        return "x11:" + std::string(display);
    }
    auto colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return {};
    auto host = display.substr(0, colon);
    auto number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    // "unix/:0" names the protocol, "unix:0" the local socket; both are ":0".
    if (host.starts_with("unix/"))
        host.remove_prefix(5);
    std::string canonicalHost;
    if (host != "unix") {
        for (char c : host)
            canonicalHost.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Leading zeros name the same display.
    while (number.size() > 1 && number.front() == '0')
        number.remove_prefix(1);
    return "x11:" + canonicalHost + ":" + std::string(number);
}

std::string waylandKey(const std::string& display, const char* runtimeDirectory, uid_t uid) {
    std::string path;
    if (display.front() == '/')
        path = display;
    else if (runtimeDirectory && runtimeDirectory[0] == '/')
        path = withoutTrailingSlashes(runtimeDirectory) + "/" + display;
    else
        // Where logind makes the runtime folder: a shell that lost the
        // variable (cron, sudo -u) still names the session's display.
        path = "/run/user/" + std::to_string(uid) + "/" + display;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    return "wayland:" + path;
}

} // namespace

std::vector<std::string> displayKeys(const char* waylandDisplay, const char* x11Display,
                                     const char* runtimeDirectory, uid_t uid) {
    std::vector<std::string> keys;
    if (waylandDisplay && waylandDisplay[0] != '\0') {
        if (auto key = waylandKey(waylandDisplay, runtimeDirectory, uid); !key.empty())
            keys.push_back(std::move(key));
    }
    if (x11Display && x11Display[0] != '\0') {
        if (auto key = x11Key(x11Display); !key.empty())
            keys.push_back(std::move(key));
    }
    return keys;
}

std::string displayAddress(uid_t uid, const std::string& key) {
    auto address = "leafshade/" + std::to_string(uid) + "/" + key;
    // An abstract name has the room of a socket path less its leading NUL.
    if (address.size() < sizeof(sockaddr_un::sun_path) - 1)
        return address;
    uint64_t digest = 14695981039346656037ULL;
    for (unsigned char c : key)
        digest = (digest ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return "leafshade/" + std::to_string(uid) + "/" + key.substr(0, key.find(':')) + "#" + hex;
}

ErrorOr<void> ensurePrivateDirectory(const std::string& path, uid_t uid) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::fromErrno("cannot create " + path, errno);
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return Error::fromErrno("cannot inspect " + path, errno);
    // Someone else could have put a link or their own folder here first (the
    // temporary directory is shared); a socket there would talk to them.
    if (!S_ISDIR(info.st_mode))
        return Error::withMessage(path + " is not a folder");
    if (info.st_uid != uid)
        return Error::withMessage(path + " belongs to another user");
    if ((info.st_mode & 0077) != 0)
        return Error::withMessage(path + " is open to other users (mode " + octalMode(info.st_mode) + ")");
    return {};
}

std::string userCacheFolder(uid_t uid) {
    // Relative values are to be ignored, by the base directory conventions.
    if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return cache;
    if (char const* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache";
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    struct passwd entry{};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return std::string(found->pw_dir) + "/.cache";
}

ErrorOr<InstanceLocation> locateInstance(const char* runtimeDirectory, uid_t uid) {
    bool const hasRuntimeDirectory = runtimeDirectory && runtimeDirectory[0] == '/';
    return locateInstance(runtimeDirectory, uid, hasRuntimeDirectory ? std::string() : userCacheFolder(uid));
}

ErrorOr<InstanceLocation> locateInstance(const char* runtimeDirectory, uid_t uid,
                                         const std::string& cacheFolder) {
    std::string base;
    std::string directory;
    // A relative or empty value is no runtime directory at all.
    if (runtimeDirectory && runtimeDirectory[0] == '/') {
        base = withoutTrailingSlashes(runtimeDirectory);
        directory = (base == "/" ? "" : base) + "/leafshade";
    } else {
        if (cacheFolder.empty() || cacheFolder.front() != '/')
            return Error::withMessage(
                "there is neither a runtime folder (XDG_RUNTIME_DIR) nor a home folder");
        base = withoutTrailingSlashes(cacheFolder);
        TRY(ensureCacheFolder(base));
        directory = (base == "/" ? "" : base) + "/leafshade-" + hostName();
    }
    TRY(checkEnclosingDirectory(base, uid));
    TRY(ensurePrivateDirectory(directory, uid));

    InstanceLocation location{directory, directory + "/instance.sock", directory + "/instance.lock"};
    if (location.socketPath.size() >= sizeof(sockaddr_un::sun_path))
        return Error::withMessage("the socket path " + location.socketPath + " is too long");
    return location;
}

} // namespace leafshade
