/*
 * Wraps POSIX calls so that callers see either a result or an Error, never an interruption. Most
 * go through retried(), which repeats the same call with the same arguments; poll() has its own
 * loop because its timeout must shrink between attempts.
 */
#include "System/System.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace leafshade::System {

namespace {

// Calls `call` until it is not interrupted; its result, or the Error naming
// `name` with the errno it failed with.
template<typename Call> auto retried(const char* name, Call call) -> ErrorOr<decltype(call())> {
    while (true) {
        auto result = call();
        if (result >= 0)
            return result;
        // errno is read straight after the failed call, before anything else can overwrite it.
        if (errno != EINTR)
            return Error::fromErrno(name, errno);
    }
}

} // namespace

ErrorOr<size_t> read(int fd, void* buffer, size_t size) {
    auto count = TRY(retried("read", [&] { return ::read(fd, buffer, size); }));
    // retried() hands back only results of 0 or more, so the cast to an unsigned type loses no
    // sign.
    return static_cast<size_t>(count);
}

ErrorOr<size_t> write(int fd, const void* data, size_t size) {
    auto count = TRY(retried("write", [&] { return ::write(fd, data, size); }));
    return static_cast<size_t>(count);
}

// Each pass drops the bytes just taken: if 10 bytes are given and 4 go out, the next call starts
// at the fifth. On an error the earlier part has already been written, and the caller is not told
// how much.
ErrorOr<void> writeAll(int fd, std::string_view data) {
    while (!data.empty())
        data.remove_prefix(TRY(write(fd, data.data(), data.size())));
    return {};
}

ErrorOr<size_t> recv(int fd, void* buffer, size_t size, int flags) {
    auto count = TRY(retried("recv", [&] { return ::recv(fd, buffer, size, flags); }));
    return static_cast<size_t>(count);
}

ErrorOr<size_t> send(int fd, const void* data, size_t size, int flags) {
    auto count = TRY(retried("send", [&] { return ::send(fd, data, size, flags); }));
    return static_cast<size_t>(count);
}

ErrorOr<UniqueFd> accept4(int fd, int flags) {
    return UniqueFd(TRY(retried("accept4", [&] { return ::accept4(fd, nullptr, nullptr, flags); })));
}

ErrorOr<void> flock(int fd, int operation) {
    TRY(retried("flock", [&] { return ::flock(fd, operation); }));
    return {};
}

ErrorOr<int> poll(pollfd* fds, nfds_t count, std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    auto const deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    while (true) {
        int waitMs = -1;
        if (timeout) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero waits; a passed
            // deadline gives 0, as a negative number would make poll wait forever.
            auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        int ready = ::poll(fds, count, waitMs);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            return Error::fromErrno("poll", errno);
    }
}

} // namespace leafshade::System
