#pragma once

#include "EventLoop/UniqueFd.h"
#include "Instance/InstancePaths.h"
#include "Instance/InstanceProtocol.h"
#include "Support/ErrorOr.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace leafshade {

// Proof that this process is the user's instance: the lock that only one
// process can hold, and the sockets listening for the others (the socket
// file, and an abstract socket per display, which only one process can hold
// either). Dropping it removes the socket file and lets the next process
// take over.
class InstanceListener {
public:
    InstanceListener(UniqueFd lock, UniqueFd socket, InstanceLocation location,
                     std::vector<UniqueFd> displaySockets = {},
                     std::vector<std::string> unavailableDisplayAddresses = {});
    InstanceListener(InstanceListener&&) = default;
    InstanceListener& operator=(InstanceListener&&) = default;
    ~InstanceListener();

    int fd() const { return m_socket.get(); }
    int lockFd() const { return m_lock.get(); }
    const std::string& socketPath() const { return m_location.socketPath; }
    const InstanceLocation& location() const { return m_location; }
    // The socket file's and the displays' listening sockets.
    std::vector<int> listeningFds() const;
    // What a process taking this instance over must inherit: the lock, the
    // socket file's socket, then the displays'.
    std::vector<int> handedOverFds() const;
    // Display addresses another user had taken: this instance cannot be
    // met on them.
    const std::vector<std::string>& unavailableDisplayAddresses() const { return m_unavailable; }

    // Lets go of this process's copies without removing the socket: another
    // process holds the same lock and socket now (a detached start).
    void handOver();

    // Puts back the folder, the lock file and the socket file when they are
    // gone or were replaced, listening anew. True when the socket file's
    // listening socket changed; an error when something is in the way (the
    // runtime folder is gone, another process holds a new lock file).
    ErrorOr<bool> restore(uid_t uid);

private:
    UniqueFd m_lock;
    UniqueFd m_socket;
    InstanceLocation m_location;
    std::vector<UniqueFd> m_displaySockets;
    std::vector<std::string> m_unavailable;
    // Which file the socket file is, to tell it from one put in its place.
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
};

// Another process holds the instance: not a failure, the common case of a
// second start.
struct InstanceBusy {};

// Takes the lock without waiting, then each display address; on success
// removes a socket left behind by a process that died and listens
// (non-blocking) in its place. InstanceBusy when another process holds the
// lock or a display address (an instance of this user, met through another
// folder, or one that is starting). A display address held by another user
// is left out (named in the listener): squatting on it must not keep
// Leafshade from starting.
ErrorOr<std::variant<InstanceListener, InstanceBusy>> claimInstance(const InstanceLocation& location);

// Whether some process holds the instance lock right now.
bool isInstanceLockHeld(const InstanceLocation& location);
// Whether an instance of `uid` runs: it holds the lock, or answers on a
// display address.
bool isInstanceRunning(const InstanceLocation& location, uid_t uid);

// The descriptors of a claimed instance that a starting command passed on to
// the process it started.
struct InheritedInstance {
    int lockFd = -1;
    int socketFd = -1;
    std::vector<int> displayFds = {};
};

// Becomes the owner of a handed-over instance.
InstanceListener adoptInstance(const InheritedInstance& inherited, const InstanceLocation& location);

// No instance listens there: the caller may start one.
struct InstanceNotListening {};

// Connects to the listening socket and checks that the process on the other
// end runs as `uid`. Never blocks for longer than `timeout`: an instance
// that stopped accepting fills its queue, and a blocking connect would then
// wait for as long as it stays stopped.
ErrorOr<std::variant<UniqueFd, InstanceNotListening>>
connectToInstance(const InstanceLocation& location, uid_t uid,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
// The same through the display addresses, in order. One that another user
// holds is passed over: it is not Leafshade's.
ErrorOr<std::variant<UniqueFd, InstanceNotListening>>
connectToDisplayInstance(const InstanceLocation& location, uid_t uid,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// The user id of the process at the other end of a Unix socket.
std::optional<uid_t> peerUid(int fd);

// Sends one request and waits for its reply; `timeout` bounds each wait for
// the socket. A connection closed before the reply is an error here.
ErrorOr<nlohmann::json> exchangeRequest(int fd, const InstanceRequest& request,
                                        std::chrono::milliseconds timeout);

// The two halves of an exchange, for a caller that must tell a request that
// was not taken from one that went out whole (the instance may still carry
// that out: a stopped one does when it resumes, so it must not be reported as
// refused), or for a connection that hears more than one reply (a status
// watch): `reader` keeps what arrived beyond the reply.
ErrorOr<void> sendRequest(int fd, const InstanceRequest& request, std::chrono::milliseconds timeout);
// Waits for as long as the instance keeps the connection when `timeout` is
// empty. Empty when the connection ended cleanly between replies.
ErrorOr<std::optional<nlohmann::json>> receiveReply(int fd, FrameReader& reader,
                                                    std::optional<std::chrono::milliseconds> timeout);
// Why there is no reply when the connection closed before one came.
Error closedBeforeReply();

} // namespace leafshade
