#pragma once

#include "EventLoop/UniqueFd.h"
#include "Instance/InstancePaths.h"
#include "Instance/InstanceProtocol.h"
#include "Support/ErrorOr.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace leafshade {

// Proof that this process is the user's instance: the lock that only one
// process can hold, and the socket listening for the others. Dropping it
// removes the socket and lets the next process take over.
class InstanceListener {
public:
    InstanceListener(UniqueFd lock, UniqueFd socket, std::string socketPath)
        : m_lock(std::move(lock))
        , m_socket(std::move(socket))
        , m_socketPath(std::move(socketPath)) {}
    InstanceListener(InstanceListener&&) = default;
    InstanceListener& operator=(InstanceListener&&) = default;
    ~InstanceListener();

    int fd() const { return m_socket.get(); }
    int lockFd() const { return m_lock.get(); }
    const std::string& socketPath() const { return m_socketPath; }

    // Lets go of this process's copies without removing the socket: another
    // process holds the same lock and socket now (a detached start).
    void handOver();

private:
    UniqueFd m_lock;
    UniqueFd m_socket;
    std::string m_socketPath;
};

struct InstanceBusy {};
struct InstanceSocketError {
    Error reason;
    // The request went out whole before things went wrong: the instance may
    // still carry it out (a stopped one does when it resumes), so it must not
    // be reported as refused.
    bool mayStillApply = false;
};

// Takes the lock without waiting; on success removes a socket left behind by
// a process that died and listens (non-blocking) in its place. InstanceBusy
// when another process holds the lock.
std::variant<InstanceListener, InstanceBusy, InstanceSocketError>
claimInstance(const InstanceLocation& location);

// Whether some process holds the instance lock right now.
bool isInstanceLockHeld(const InstanceLocation& location);

// The descriptors of a claimed instance that a starting command passed on to
// the process it started.
struct InheritedInstance {
    int lockFd = -1;
    int socketFd = -1;
};

// Becomes the owner of a handed-over instance.
InstanceListener adoptInstance(const InheritedInstance& inherited, const InstanceLocation& location);

struct InstanceNotListening {};

// Connects to the listening socket and checks that the process on the other
// end runs as `uid`. Never blocks for longer than `timeout`: an instance
// that stopped accepting fills its queue, and a blocking connect would then
// wait for as long as it stays stopped.
std::variant<UniqueFd, InstanceNotListening, InstanceSocketError>
connectToInstance(const InstanceLocation& location, uid_t uid,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

// The user id of the process at the other end of a Unix socket.
std::optional<uid_t> peerUid(int fd);

// Sends one request and waits for its reply; `timeout` bounds each wait for
// the socket. Empty reply with the reason on failure.
std::variant<nlohmann::json, InstanceSocketError> exchangeRequest(int fd, const InstanceRequest& request,
                                                                  std::chrono::milliseconds timeout);

// The two halves of an exchange, for a connection that hears more than one
// reply (a status watch): `reader` keeps what arrived beyond the reply.
std::optional<InstanceSocketError> sendRequest(int fd, const InstanceRequest& request,
                                               std::chrono::milliseconds timeout);
// Waits for as long as the instance keeps the connection when `timeout` is
// empty. `isClosed` tells a connection that ended cleanly between replies.
struct InstanceReplyError {
    Error reason;
    bool isClosed = false;
    // As in InstanceSocketError: the request went out before things went wrong.
    bool mayStillApply = false;
};
std::variant<nlohmann::json, InstanceReplyError>
receiveReply(int fd, FrameReader& reader, std::optional<std::chrono::milliseconds> timeout);

} // namespace leafshade
