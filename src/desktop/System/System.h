#pragma once

#include "EventLoop/UniqueFd.h"
#include "Support/ErrorOr.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <poll.h>
#include <string_view>

// The system calls the program makes in loops, each retried when a signal
// interrupts it (EINTR) and answering ErrorOr: on failure an Error that
// names the call and carries its errno, so a caller tells the cases it
// expects (EAGAIN, ECANCELED, …) by errnoCode() and words the rest.
namespace leafshade::System {

// The bytes read: 0 at the end of the file or when the peer closed.
ErrorOr<size_t> read(int fd, void* buffer, size_t size);
ErrorOr<size_t> write(int fd, const void* data, size_t size);
// Writes all of `data`, however many calls that takes.
ErrorOr<void> writeAll(int fd, std::string_view data);
ErrorOr<size_t> recv(int fd, void* buffer, size_t size, int flags);
ErrorOr<size_t> send(int fd, const void* data, size_t size, int flags);
// The connection taken from a listening socket.
ErrorOr<UniqueFd> accept4(int fd, int flags);
// Takes (or, with LOCK_UN, lets go of) an advisory lock on the whole open
// file, waiting for it unless LOCK_NB is given.
ErrorOr<void> flock(int fd, int operation);
// How many of `fds` are ready; 0 when `timeout` passed first. No timeout
// waits for as long as it takes. An interrupted wait goes on for what is left
// of the timeout, not for a fresh one.
ErrorOr<int> poll(pollfd* fds, nfds_t count, std::optional<std::chrono::milliseconds> timeout);

// Whether a call on a non-blocking descriptor failed only because it would
// have had to wait (EAGAIN, EWOULDBLOCK).
inline bool wouldBlock(const Error& error) {
    return error.errnoCode() == EAGAIN || error.errnoCode() == EWOULDBLOCK;
}

} // namespace leafshade::System
