/*
 * Reads a whole file into memory under a size limit and sorts what happened into an outcome that
 * callers can branch on or print. The path is opened once, and the type check, the size check and
 * the reading then use that one descriptor. Each early return sets the outcome and leaves the text
 * empty, so partial contents never reach a caller.
 */
#include "Files/SmallFile.h"

#include "EventLoop/UniqueFd.h"
#include "System/System.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace leafshade {

SmallFile readSmallFile(const std::string& path, size_t maximumSize) {
    SmallFile result;
    // O_NONBLOCK makes the open of a FIFO return at once; O_NOCTTY keeps a
    // terminal put in the file's place from becoming ours.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isValid()) {
        result.error = errno;
        result.outcome = result.error == ENOENT || result.error == ENOTDIR ? SmallFile::Outcome::Missing
                                                                           : SmallFile::Outcome::Unreadable;
        return result;
    }
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errno;
        result.outcome = SmallFile::Outcome::Unreadable;
        return result;
    }
    // A folder gets EISDIR so that describe() can tell it from a FIFO, device or socket, which
    // keep 0.
    if (!S_ISREG(info.st_mode)) {
        result.outcome = SmallFile::Outcome::NotARegularFile;
        result.error = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return result;
    }
    // The negative test comes first because the cast would turn a negative size into a huge one. A
    // file of exactly maximumSize bytes passes.
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maximumSize) {
        result.outcome = SmallFile::Outcome::TooLarge;
        return result;
    }
    // The size is only a hint: the file may grow while it is read.
    result.text.reserve(static_cast<size_t>(info.st_size));
    char buffer[16384];
    while (true) {
        auto read = System::read(fd.get(), buffer, sizeof buffer);
        if (read.isError()) {
            result.error = read.error().errnoCode();
            result.outcome = SmallFile::Outcome::Unreadable;
            result.text.clear();
            return result;
        }
        auto const count = read.value();
        if (count == 0)
            break;
        // Tested before appending, so the text never outgrows the limit: with a limit of 100, 90
        // bytes held and 20 just read make 110, and the outcome is TooLarge.
        if (result.text.size() + count > maximumSize) {
            result.outcome = SmallFile::Outcome::TooLarge;
            result.text.clear();
            return result;
        }
        result.text.append(buffer, count);
    }
    result.outcome = SmallFile::Outcome::Read;
    return result;
}

std::string SmallFile::describe() const {
    switch (outcome) {
    case Outcome::Read:
        return "was read";
    case Outcome::NotARegularFile:
        return error == EISDIR ? "is a folder" : "is not a regular file";
    case Outcome::TooLarge:
        return "is too large";
    case Outcome::Missing:
    case Outcome::Unreadable:
        break;
    }
    return std::strerror(error);
}

} // namespace leafshade
