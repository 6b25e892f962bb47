#include "Instance/InstanceSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace leafshade {

namespace {

std::string describe(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The location already refused paths that do not fit.
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
    return address;
}

UniqueFd openLock(const InstanceLocation& location) {
    return UniqueFd(::open(location.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

} // namespace

InstanceListener::~InstanceListener() {
    // Only while the lock is still ours is the socket file ours to remove.
    if (m_lock.isValid() && m_socket.isValid())
        ::unlink(m_socketPath.c_str());
}

void InstanceListener::handOver() {
    m_socket = UniqueFd();
    m_lock = UniqueFd();
}

InstanceListener adoptInstance(const InheritedInstance& inherited, const InstanceLocation& location) {
    // Inherited without close-on-exec; this process starts no others that
    // should keep them.
    for (int fd : {inherited.lockFd, inherited.socketFd})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    int flags = ::fcntl(inherited.socketFd, F_GETFL);
    ::fcntl(inherited.socketFd, F_SETFL, flags | O_NONBLOCK);
    return InstanceListener(UniqueFd(inherited.lockFd), UniqueFd(inherited.socketFd), location.socketPath);
}

std::variant<InstanceListener, InstanceBusy, InstanceSocketError>
claimInstance(const InstanceLocation& location) {
    auto lock = openLock(location);
    if (!lock.isValid())
        return InstanceSocketError{describe("cannot open", location.lockPath)};
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return InstanceBusy{};
        return InstanceSocketError{describe("cannot lock", location.lockPath)};
    }

    // Holding the lock, nobody else can be listening: a socket file left here
    // belongs to a process that ended without cleaning up.
    if (::unlink(location.socketPath.c_str()) != 0 && errno != ENOENT)
        return InstanceSocketError{describe("cannot remove", location.socketPath)};
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.isValid())
        return InstanceSocketError{describe("cannot create a socket for", location.socketPath)};
    auto address = addressOf(location.socketPath);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return InstanceSocketError{describe("cannot bind", location.socketPath)};
    if (::listen(socket.get(), SOMAXCONN) != 0)
        return InstanceSocketError{describe("cannot listen on", location.socketPath)};
    return InstanceListener(std::move(lock), std::move(socket), location.socketPath);
}

bool isInstanceLockHeld(const InstanceLocation& location) {
    auto lock = openLock(location);
    if (!lock.isValid())
        return false;
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(lock.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

std::optional<uid_t> peerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

std::variant<UniqueFd, InstanceNotListening, InstanceSocketError>
connectToInstance(const InstanceLocation& location, uid_t uid, std::chrono::milliseconds timeout) {
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    auto address = addressOf(location.socketPath);
    UniqueFd socket;
    while (true) {
        socket = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.isValid())
            return InstanceSocketError{describe("cannot create a socket for", location.socketPath)};
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        if (errno == ENOENT || errno == ECONNREFUSED)
            return InstanceNotListening{};
        // A Unix socket never connects in the background: EAGAIN means the
        // instance's queue is full, and the only way on is to try again.
        if (errno != EAGAIN && errno != EINTR)
            return InstanceSocketError{describe("cannot connect to", location.socketPath)};
        if (std::chrono::steady_clock::now() >= deadline)
            return InstanceSocketError{"Leafshade is not answering (it accepted no connection within " +
                                       std::to_string((timeout.count() + 999) / 1000) + " seconds)"};
        timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    // The exchange waits with poll() and its own timeouts.
    int flags = ::fcntl(socket.get(), F_GETFL);
    ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
    // The folder is private, but the check costs nothing and keeps URLs from
    // ever reaching a process of someone else.
    auto peer = peerUid(socket.get());
    if (!peer || *peer != uid)
        return InstanceSocketError{location.socketPath + " is served by another user"};
    return socket;
}

std::variant<nlohmann::json, InstanceSocketError> exchangeRequest(int fd, const InstanceRequest& request,
                                                                  std::chrono::milliseconds timeout) {
    if (auto error = sendRequest(fd, request, timeout))
        return *error;
    FrameReader reader(InstanceProtocol::maximumReplySize);
    auto reply = receiveReply(fd, reader, timeout);
    if (auto* error = std::get_if<InstanceReplyError>(&reply))
        return InstanceSocketError{error->message, error->mayStillApply};
    return std::get<nlohmann::json>(std::move(reply));
}

std::optional<InstanceSocketError> sendRequest(int fd, const InstanceRequest& request,
                                               std::chrono::milliseconds timeout) {
    auto payload = InstanceProtocol::encode(request.toJson());
    if (payload.size() > InstanceProtocol::maximumMessageSize)
        return InstanceSocketError{"the request is too large (" + std::to_string(payload.size()) +
                                   " bytes; at most " + std::to_string(InstanceProtocol::maximumMessageSize) +
                                   ")"};
    auto frame = InstanceProtocol::frame(payload);
    // An instance that stopped reading must not hang the sender forever.
    timeval sendTimeout{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    size_t sent = 0;
    while (sent < frame.size()) {
        auto written = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return InstanceSocketError{"the request was not taken within " +
                                           std::to_string(timeout.count() / 1000) + " seconds"};
            return InstanceSocketError{std::string("cannot send: ") + std::strerror(errno)};
        }
        sent += static_cast<size_t>(written);
    }
    return std::nullopt;
}

std::variant<nlohmann::json, InstanceReplyError>
receiveReply(int fd, FrameReader& reader, std::optional<std::chrono::milliseconds> timeout) {
    while (true) {
        auto result = reader.next();
        if (result.status == FrameReader::Status::frame) {
            auto reply = nlohmann::json::parse(result.payload, nullptr, false);
            if (reply.is_discarded() || !reply.is_object())
                return InstanceReplyError{"the reply is not readable"};
            return reply;
        }
        if (result.status == FrameReader::Status::invalidLength)
            return InstanceReplyError{"the reply is not readable"};
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, timeout ? static_cast<int>(timeout->count()) : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return InstanceReplyError{.message = "Leafshade is not answering (no reply within " +
                                                 std::to_string((timeout->count() + 999) / 1000) +
                                                 " seconds); it may still apply the request when it resumes",
                                      .mayStillApply = true};
        char buffer[64 * 1024];
        auto received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return InstanceReplyError{
                .message =
                    "the connection closed before a reply came; the request may or may not have been applied",
                .isClosed = received == 0 && !reader.hasPartialFrame(),
                .mayStillApply = true};
        reader.append(buffer, static_cast<size_t>(received));
    }
}

} // namespace leafshade
