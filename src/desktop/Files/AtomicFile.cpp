#include "Files/AtomicFile.h"

#include "EventLoop/UniqueFd.h"
#include "System/System.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace leafshade {

namespace {

// Makes the folder's entries (the rename) durable.
int syncFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        return errno;
    // Some file systems cannot sync a folder and say so with EINVAL; there is
    // nothing more to be done on those.
    if (::fsync(fd.get()) < 0 && errno != EINVAL)
        return errno;
    return fd.close();
}

} // namespace

ErrorOr<void> replaceFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
    auto const failed = [&](int error) { return Error::fromErrno("cannot write " + path, error); };
    std::string temporary = path + std::string(atomicTemporarySuffix) + "XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.isValid())
        return failed(errno);
    int error = 0;
    // mkostemp makes the file private; the caller says who may read it.
    if (::fchmod(fd.get(), mode) < 0)
        error = errno;
    if (!error) {
        if (auto written = System::writeAll(fd.get(), contents); written.isError())
            error = written.error().errnoCode();
    }
    if (!error && ::fsync(fd.get()) < 0)
        error = errno;
    if (!error)
        error = fd.close();
    if (!error && ::rename(temporary.c_str(), path.c_str()) < 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return failed(error);
    }
    auto const slash = path.rfind('/');
    if (int folderError = syncFolder(slash == std::string::npos ? "."
                                     : slash == 0               ? "/"
                                                                : path.substr(0, slash)))
        return failed(folderError);
    return {};
}

} // namespace leafshade
