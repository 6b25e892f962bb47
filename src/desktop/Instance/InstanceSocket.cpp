/*
 * Claims, restores and finds the user's instance through a lock file, a socket file and abstract
 * display sockets, and carries framed JSON requests and replies. claimInstance takes the lock,
 * then the display names, then the socket file, and gives the descriptors to an InstanceListener
 * that owns them; adoptInstance builds the same object from inherited descriptors. Clients connect
 * through connectTo, which checks the user at the other end, and then use sendRequest and
 * receiveReply, or exchangeRequest for both.
 */
#include "Instance/InstanceSocket.h"

#include "System/System.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <tuple>
#include <unistd.h>

namespace leafshade {

namespace {

// Reads errno itself, so call it straight after the failing call, or put a saved code back into
// errno first.
Error describe(const char* what, const std::string& path) {
    return Error::fromErrno(std::string(what) + " " + path, errno);
}

// The size travels with the address because the kernel takes every byte of an abstract name up to
// that size as part of the name. A file path ends at its NUL, so the full structure size suits it.
struct SocketAddress {
    sockaddr_un address{};
    socklen_t size = sizeof(sockaddr_un);
};

SocketAddress addressOf(const std::string& path) {
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    // The location already refused paths that do not fit.
    std::memcpy(result.address.sun_path, path.c_str(),
                std::min(path.size() + 1, sizeof result.address.sun_path - 1));
    return result;
}

// An abstract name: a NUL, then the name, without a terminating NUL.
SocketAddress abstractAddressOf(const std::string& name) {
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    auto const size = std::min(name.size(), sizeof result.address.sun_path - 1);
    std::memcpy(result.address.sun_path + 1, name.data(), size);
    // Counts only the bytes in use: a name of 9 bytes gives 2 for the family, 1 for the leading
    // NUL and 9, so 12. With the full size, the trailing zeros would make it a different name.
    result.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    return result;
}

// Creates the file when it is missing, even for a caller that only wants to look. A symbolic link
// at the path makes the open fail. Each call makes a new open file description, so its flock
// conflicts even with a lock this same process holds through another one.
UniqueFd openLock(const InstanceLocation& location) {
    return UniqueFd(::open(location.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

UniqueFd newSocket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// Who holds a display address now.
enum class AddressHolder { nobody, thisUser, anotherUser, unknown };

// Finds the holder by really connecting, so a listening instance sees a connection that closes
// without a request. The caller must handle `unknown` as a case of its own.
AddressHolder holderOf(const std::string& name, uid_t uid) {
    auto address = abstractAddressOf(name);
    auto socket = newSocket();
    if (!socket.isValid())
        return AddressHolder::unknown;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.address), address.size) != 0) {
        // Refused: nobody, or someone between binding and listening; a full
        // queue: someone who does not accept now.
        return errno == ECONNREFUSED ? AddressHolder::nobody : AddressHolder::unknown;
    }
    auto peer = peerUid(socket.get());
    if (!peer)
        return AddressHolder::unknown;
    return *peer == uid ? AddressHolder::thisUser : AddressHolder::anotherUser;
}

// Either a valid socket with error 0, or an invalid one with the code that explains it, from
// creating the socket or from binding it. The socket does not listen yet.
struct Bound {
    UniqueFd socket;
    // Taken by someone else: errno of the bind.
    int error = 0;
};

Bound bindTo(const SocketAddress& address) {
    Bound bound{newSocket()};
    if (!bound.socket.isValid()) {
        bound.error = errno;
        return bound;
    }
    if (::bind(bound.socket.get(), reinterpret_cast<const sockaddr*>(&address.address), address.size) != 0) {
        // Saved before the next line closes the descriptor, which may change errno.
        bound.error = errno;
        bound.socket = UniqueFd();
    }
    return bound;
}

// Looks at the path itself and does not follow a link. A failed lookup gives {0, 0}, so two
// missing files compare as equal.
std::pair<dev_t, ino_t> identityOf(const std::string& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return {0, 0};
    return {info.st_dev, info.st_ino};
}

} // namespace

InstanceListener::InstanceListener(UniqueFd lock, UniqueFd socket, InstanceLocation location,
                                   std::vector<UniqueFd> displaySockets,
                                   std::vector<std::string> unavailableDisplayAddresses)
    : m_lock(std::move(lock))
    , m_socket(std::move(socket))
    , m_location(std::move(location))
    , m_displaySockets(std::move(displaySockets))
    , m_unavailable(std::move(unavailableDisplayAddresses)) {
    // Remembers the file at the path now, so the socket must be bound before the listener is made.
    // The destructor and restore() compare against this pair.
    std::tie(m_socketDevice, m_socketInode) = identityOf(m_location.socketPath);
}

// The body runs before the members are destroyed, so the file goes while the lock is still held
// and before the next process can claim and bind its own. After handOver() both descriptors are
// invalid and the file stays.
InstanceListener::~InstanceListener() {
    // Only while the lock is still ours is the socket file ours to remove,
    // and only if it is still the one this process made.
    if (m_lock.isValid() && m_socket.isValid() &&
        identityOf(m_location.socketPath) == std::pair(m_socketDevice, m_socketInode))
        ::unlink(m_location.socketPath.c_str());
}

std::vector<int> InstanceListener::listeningFds() const {
    std::vector<int> fds;
    if (m_socket.isValid())
        fds.push_back(m_socket.get());
    for (auto const& socket : m_displaySockets)
        fds.push_back(socket.get());
    return fds;
}

// The lock and the socket go in without a validity check, which keeps the positions fixed: 0 is
// the lock, 1 the socket, and the displays start at 2.
std::vector<int> InstanceListener::handedOverFds() const {
    std::vector<int> fds{m_lock.get(), m_socket.get()};
    for (auto const& socket : m_displaySockets)
        fds.push_back(socket.get());
    return fds;
}

// An flock belongs to the open file description, so closing this copy does not release it while
// the other process keeps its own.
void InstanceListener::handOver() {
    m_socket = UniqueFd();
    m_lock = UniqueFd();
    m_displaySockets.clear();
}

// Repairs the folder first, then the lock, then the socket file, since each step relies on the one
// before. The display sockets need nothing: abstract names do not live in the file system.
ErrorOr<bool> InstanceListener::restore(uid_t uid) {
    TRY(ensurePrivateDirectory(m_location.directory, uid));
    struct stat held{};
    struct stat onDisk{};
    // A deleted lock file stays locked through our descriptor, but a process that opens the path
    // gets a new file and never meets that lock. So the open file and the one on disk must have
    // the same device and inode.
    bool const lockIsOurs = ::fstat(m_lock.get(), &held) == 0 &&
                            ::lstat(m_location.lockPath.c_str(), &onDisk) == 0 &&
                            held.st_dev == onDisk.st_dev && held.st_ino == onDisk.st_ino;
    if (!lockIsOurs) {
        auto lock = openLock(m_location);
        if (!lock.isValid())
            return Error::fromErrno("cannot open " + m_location.lockPath, errno);
        // A command that found no instance may hold it for a moment; it
        // meets this one on a display address and lets go.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            return Error::fromErrno("cannot lock " + m_location.lockPath, errno);
        // The old lock is dropped only here, once the new one is held.
        m_lock = std::move(lock);
    }
    // An inode of 0 means no file was found when the pair was recorded; without that check, it
    // would match a file that is still missing and nothing would be rebuilt.
    if (identityOf(m_location.socketPath) == std::pair(m_socketDevice, m_socketInode) && m_socketInode != 0)
        return false;
    if (::unlink(m_location.socketPath.c_str()) != 0 && errno != ENOENT)
        return Error::fromErrno("cannot remove " + m_location.socketPath, errno);
    auto bound = bindTo(addressOf(m_location.socketPath));
    if (!bound.socket.isValid())
        return Error::fromErrno("cannot bind " + m_location.socketPath, bound.error);
    if (::listen(bound.socket.get(), SOMAXCONN) != 0)
        return Error::fromErrno("cannot listen on " + m_location.socketPath, errno);
    // Closes the old listening socket, so a caller that gets true must watch the new descriptor
    // instead.
    m_socket = std::move(bound.socket);
    std::tie(m_socketDevice, m_socketInode) = identityOf(m_location.socketPath);
    return true;
}

// Takes ownership of every descriptor in `inherited`, so the numbers left there must not be closed
// or adopted again. The new listener names no unavailable display addresses.
InstanceListener adoptInstance(const InheritedInstance& inherited, const InstanceLocation& location) {
    // Inherited without close-on-exec; this process starts no others that
    // should keep them.
    std::vector<UniqueFd> displaySockets;
    for (int fd : inherited.displayFds)
        displaySockets.emplace_back(fd);
    std::vector<int> all{inherited.lockFd, inherited.socketFd};
    all.insert(all.end(), inherited.displayFds.begin(), inherited.displayFds.end());
    for (int fd : all)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Starts at 1 because entry 0 is the lock file, which is not a socket anyone accepts on.
    for (size_t i = 1; i < all.size(); ++i)
        ::fcntl(all[i], F_SETFL, ::fcntl(all[i], F_GETFL) | O_NONBLOCK);
    return InstanceListener(UniqueFd(inherited.lockFd), UniqueFd(inherited.socketFd), location,
                            std::move(displaySockets));
}

// Every early return destroys the local UniqueFds, which frees the lock and the display names
// taken so far, so a failed or busy claim holds nothing.
ErrorOr<std::variant<InstanceListener, InstanceBusy>> claimInstance(const InstanceLocation& location) {
    auto lock = openLock(location);
    if (!lock.isValid())
        return describe("cannot open", location.lockPath);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return InstanceBusy{};
        return describe("cannot lock", location.lockPath);
    }

    // The lock is this folder's; the display addresses are the display's,
    // whatever folder the others found. An abstract name goes with the
    // process that bound it, so none is ever left behind.
    std::vector<UniqueFd> displaySockets;
    std::vector<std::string> unavailable;
    for (auto const& name : location.displayAddresses) {
        // Bound but not listening: a Leafshade between the two calls, for a
        // moment, or someone who took the name and sits on it.
        auto holder = AddressHolder::nobody;
        bool isTaken = false;
        // Tries again only while the name is bound but nobody answers. Twenty rounds have 19
        // pauses of 5 ms, so one name costs about 95 ms of waiting at most; a holder that answers
        // ends the loop in the same round.
        for (int round = 0; round < 20 && holder == AddressHolder::nobody; ++round) {
            if (round > 0) {
                timespec pause{0, 5 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
            auto bound = bindTo(abstractAddressOf(name));
            if (bound.socket.isValid()) {
                // At once, so that nobody takes this one for a squatter.
                if (::listen(bound.socket.get(), SOMAXCONN) != 0)
                    return Error::fromErrno("cannot listen on the display address " + name, errno);
                displaySockets.push_back(std::move(bound.socket));
                isTaken = true;
                break;
            }
            // Only EADDRINUSE means that someone has the name; any other code is a real failure
            // and ends the claim.
            if (bound.error != EADDRINUSE)
                return Error::fromErrno("cannot bind the display address " + name, bound.error);
            holder = holderOf(name, ::geteuid());
        }
        if (isTaken)
            continue;
        // When the holder cannot be told, the claim gives way rather than risk a second instance.
        // What remains is another user, or a name still silent after all rounds, and the claim
        // goes on without it.
        if (holder == AddressHolder::thisUser || holder == AddressHolder::unknown)
            return InstanceBusy{};
        unavailable.push_back(name);
    }

    // Holding the lock, nobody else can be listening: a socket file left here
    // belongs to a process that ended without cleaning up.
    if (::unlink(location.socketPath.c_str()) != 0 && errno != ENOENT)
        return describe("cannot remove", location.socketPath);
    auto bound = bindTo(addressOf(location.socketPath));
    if (!bound.socket.isValid()) {
        // describe() reads errno, and closing the failed socket may have changed it since the
        // bind.
        errno = bound.error;
        return describe("cannot bind", location.socketPath);
    }
    if (::listen(bound.socket.get(), SOMAXCONN) != 0)
        return describe("cannot listen on", location.socketPath);
    return InstanceListener(std::move(lock), std::move(bound.socket), location, std::move(displaySockets),
                            std::move(unavailable));
}

// The lock answers for this folder, the display names for an instance that uses another one. Here
// an `unknown` holder counts as not running, while claimInstance treats it as busy.
bool isInstanceRunning(const InstanceLocation& location, uid_t uid) {
    if (isInstanceLockHeld(location))
        return true;
    return std::ranges::any_of(location.displayAddresses, [uid](auto const& name) {
        return holderOf(name, uid) == AddressHolder::thisUser;
    });
}

// Tests the lock by trying to take it, so a free lock is held for an instant. It also reports true
// when this process itself holds the instance. A lock file that cannot be opened counts as not
// held.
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

// Empty when the credentials cannot be read. Callers must not take that for a match: holderOf
// answers `unknown` and connectTo turns the connection down.
std::optional<uid_t> peerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

namespace {

// A result of its own, not an error, because the callers differ: connectToInstance fails on it,
// connectToDisplayInstance goes on to the next name.
struct ServedByAnotherUser {};

// Tries every 10 ms, with a new socket each time, until the deadline. The deadline is checked
// after an attempt, so a timeout of 0 still makes one. The socket returned is blocking, which
// sendRequest relies on. `shownName` serves only the messages.
ErrorOr<std::variant<UniqueFd, InstanceNotListening, ServedByAnotherUser>>
connectTo(const SocketAddress& address, const std::string& shownName, uid_t uid,
          std::chrono::milliseconds timeout) {
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    UniqueFd socket;
    while (true) {
        socket = newSocket();
        if (!socket.isValid())
            return describe("cannot create a socket for", shownName);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.address), address.size) == 0)
            break;
        if (errno == ENOENT || errno == ECONNREFUSED)
            return InstanceNotListening{};
        // A Unix socket never connects in the background: EAGAIN means the
        // instance's queue is full, and the only way on is to try again.
        if (errno != EAGAIN && errno != EINTR)
            return describe("cannot connect to", shownName);
        // The seconds are rounded up, so that 1500 ms reads as 2 and a short timeout does not read
        // as 0.
        if (std::chrono::steady_clock::now() >= deadline)
            return Error::withMessage("Leafshade is not answering (it accepted no connection within " +
                                      std::to_string((timeout.count() + 999) / 1000) + " seconds)");
        timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    // The exchange waits with poll() and its own timeouts.
    int flags = ::fcntl(socket.get(), F_GETFL);
    ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
    // Checked on every connection: URLs must never reach a process of
    // someone else.
    auto peer = peerUid(socket.get());
    if (!peer || *peer != uid)
        return ServedByAnotherUser{};
    return socket;
}

} // namespace

ErrorOr<std::variant<UniqueFd, InstanceNotListening>>
connectToInstance(const InstanceLocation& location, uid_t uid, std::chrono::milliseconds timeout) {
    auto connected = TRY(connectTo(addressOf(location.socketPath), location.socketPath, uid, timeout));
    if (std::holds_alternative<ServedByAnotherUser>(connected))
        return Error::withMessage(location.socketPath + " is served by another user");
    if (auto* fd = std::get_if<UniqueFd>(&connected))
        return std::move(*fd);
    return InstanceNotListening{};
}

// Any error, a timeout included, ends the search at once instead of moving on to the next name.
// With no display addresses the answer is InstanceNotListening.
ErrorOr<std::variant<UniqueFd, InstanceNotListening>>
connectToDisplayInstance(const InstanceLocation& location, uid_t uid, std::chrono::milliseconds timeout) {
    for (auto const& name : location.displayAddresses) {
        auto connected = TRY(connectTo(abstractAddressOf(name), "@" + name, uid, timeout));
        if (auto* fd = std::get_if<UniqueFd>(&connected))
            return std::move(*fd);
    }
    return InstanceNotListening{};
}

// The reader lives only for this call, so bytes that arrive beyond the first reply are lost with
// it. For several replies on one connection, use receiveReply with a reader that is kept.
ErrorOr<nlohmann::json> exchangeRequest(int fd, const InstanceRequest& request,
                                        std::chrono::milliseconds timeout) {
    TRY(sendRequest(fd, request, timeout));
    FrameReader reader(InstanceProtocol::maximumReplySize);
    auto reply = TRY(receiveReply(fd, reader, timeout));
    if (!reply)
        return closedBeforeReply();
    return std::move(*reply);
}

Error closedBeforeReply() {
    return Error::withMessage("the connection closed before a reply came; the request may or may not have "
                              "been applied");
}

// An oversized request is refused before a byte goes out. The timeout bounds each send, not the
// whole request, and stays set on the socket; 1500 ms becomes 1 s and 500000 µs. It must be above
// 0, which the socket option takes as no limit. After a failed send part of the frame may be out,
// so the connection cannot carry another request.
ErrorOr<void> sendRequest(int fd, const InstanceRequest& request, std::chrono::milliseconds timeout) {
    auto payload = InstanceProtocol::encode(request.toJson());
    if (payload.size() > InstanceProtocol::maximumMessageSize)
        return Error::withMessage("the request is too large (" + std::to_string(payload.size()) +
                                  " bytes; at most " + std::to_string(InstanceProtocol::maximumMessageSize) +
                                  ")");
    auto frame = InstanceProtocol::frame(payload);
    // An instance that stopped reading must not hang the sender forever.
    timeval sendTimeout{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    // A send may take only part: if 60 of 100 bytes go, the next round sends the 40 from offset
    // 60.
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that
        // would end the process.
        auto written = System::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (written.isError()) {
            if (System::wouldBlock(written.error()))
                return Error::withMessage("the request was not taken within " +
                                          std::to_string(timeout.count() / 1000) + " seconds");
            return Error::fromErrno("cannot send", written.error().errnoCode());
        }
        sent += written.value();
    }
    return {};
}

// Asks the reader before the socket, so a reply that came along with an earlier one is returned
// without waiting. The timeout starts anew for each piece received.
ErrorOr<std::optional<nlohmann::json>> receiveReply(int fd, FrameReader& reader,
                                                    std::optional<std::chrono::milliseconds> timeout) {
    while (true) {
        auto result = reader.next();
        if (result.status == FrameReader::Status::frame) {
            // Parsing without exceptions marks bad text as discarded, so it becomes an error value
            // like the other failures.
            auto reply = nlohmann::json::parse(result.payload, nullptr, false);
            if (reply.is_discarded() || !reply.is_object())
                return Error::withMessage("the reply is not readable");
            return std::optional(std::move(reply));
        }
        if (result.status == FrameReader::Status::invalidLength)
            return Error::withMessage("the reply is not readable");
        pollfd waiting{fd, POLLIN, 0};
        auto ready = System::poll(&waiting, 1, timeout);
        if (!ready.isError() && ready.value() == 0)
            return Error::withMessage("Leafshade is not answering (no reply within " +
                                      std::to_string((timeout->count() + 999) / 1000) +
                                      " seconds); it may still apply the request when it resumes");
        char buffer[64 * 1024];
        auto received = System::recv(fd, buffer, sizeof buffer, 0);
        // No bytes with nothing half-read is a clean end. The same in the middle of a frame, or a
        // failed read, is an error, since a reply was cut off.
        if (!received.isError() && received.value() == 0 && !reader.hasPartialFrame())
            return std::optional<nlohmann::json>();
        if (received.isError() || received.value() == 0)
            return closedBeforeReply();
        reader.append(buffer, received.value());
    }
}

} // namespace leafshade
