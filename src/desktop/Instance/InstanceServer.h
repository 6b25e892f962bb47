#pragma once

#include "EventLoop/EventLoop.h"
#include "Instance/InstanceProtocol.h"
#include "Instance/InstanceSocket.h"
#include "Platform/MainQueue.h"
#include "State/HotKeyBinding.h"
#include "State/PauseReason.h"
#include "Support/ErrorOr.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace leafshade {

class AppCore;

// What a named command answers: {"ok": true, ...} with any fields the command
// adds, or a refusal. `isBadInput` marks a request that the caller got wrong
// (the command line then exits with its usage status).
struct InstanceCommandResult {
    ErrorOr<nlohmann::json> fields = nlohmann::json::object();
    bool isBadInput = false;

    static InstanceCommandResult success(nlohmann::json fields = nlohmann::json::object()) {
        return {std::move(fields), false};
    }
    // Understood, but it cannot be done now ("the schedule is full").
    static InstanceCommandResult refused(std::string message) {
        return {Error::withMessage(std::move(message)), false};
    }
    static InstanceCommandResult badInput(std::string message) {
        return {Error::withMessage(std::move(message)), true};
    }
};
using InstanceCommandHandler = std::function<InstanceCommandResult(const nlohmann::json& arguments)>;

// The named commands ("overlay.on", "schedule.add", "quit", ...), by name.
using InstanceCommandTable = std::map<std::string, InstanceCommandHandler>;

// Carries out one named request through `table` and gives the reply to send:
// {"ok": true, ...} with the fields the command adds, or the refusal (marked
// "unknownCommand" when the table has no such command).
nlohmann::json answerNamedRequest(const InstanceCommandTable& table, const std::string& name,
                                  const nlohmann::json& arguments);

// What the instance does with requests from other `leafshade` processes.
struct InstanceHandlers {
    // Where ririvazuvire:// URLs sent as such arrive.
    std::function<void(const std::vector<std::string>& urls)> openURLs;
    std::function<void()> openPanel;
    std::function<nlohmann::json()> status;
    // Every named request, those the URLs carry included.
    std::shared_ptr<const InstanceCommandTable> commands = {};
    // Makes the settings changed so far durable, or fails saying why they are
    // not. Called once for a batch of requests, before any of their replies:
    // what a client was told is done survives a crash right after.
    std::function<ErrorOr<void>()> saveChanges = {};
    // Calls its handler whenever what `status` reports may have changed;
    // without it, watchers get the status once.
    std::function<std::vector<Subscription>(const std::function<void()>&)> onStatusChange = {};
};

// What the application offers the instance's handlers beyond the core.
struct InstanceApplicationHooks {
    std::function<void()> openPanel;
    // Ends the application cleanly, on a later turn of its loop (so the
    // reply to the request that asked goes out first).
    std::function<void()> quit;
    // Which window system the overlay draws on ("x11").
    std::string backend = "x11";
    // Why the overlay's windows are out of sight although up (the desktop
    // hides them for a while), if they are.
    std::function<std::optional<PauseReason>()> overlayHiddenReason = {};
    // What captures of the screen show of the overlay, as a sentence.
    std::function<std::string()> captureNote = {};
    // Adds the commands only the application has to the table (the desktop
    // tests' requests, in the builds with the test hooks).
    std::function<void(InstanceCommandTable&)> addCommands = {};
};

// Carries out one request and gives the reply to send.
nlohmann::json answerRequest(const InstanceHandlers& handlers, const InstanceRequest& request);

// Runs the named commands of InstanceCommands.h, the requests of the URLs it
// is sent among them (a URL that carries none is logged and skipped), reports
// the core's state and its overlay, and opens the panel through
// `hooks.openPanel` when there is one. The server using them must not outlive
// the core.
InstanceHandlers makeInstanceHandlers(AppCore& core, InstanceApplicationHooks hooks = {});

// Serves the user's other `leafshade` processes on the main thread. Every
// socket is non-blocking and each connection keeps its own buffer, so a slow
// or silent peer never holds up the loop or anyone else. Each request must
// arrive whole within `readDeadline` of the connection's start or of its
// previous request, however the bytes trickle in; a peer that does not manage
// is disconnected. When `maximumConnections` besides the watchers are open, a
// new connection takes the place of the one that has waited longest without a
// request under way, if that one has had `idleGrace`; otherwise the newcomer
// waits in the socket's queue. Only processes of `allowedUid` are served. Requests of one connection
// are handled in the order sent, including those read before the peer shut
// down its side. Replies a peer has not read yet wait in the connection's
// buffer; while more than a little waits, its further requests wait too, and
// a peer that reads none of it within `readDeadline` is disconnected. A
// connection that asked to watch the status is kept open without a deadline
// and sent the status whenever it changes: the newest one once it has taken
// the one before, so a watcher is judged by whether it reads, never by how
// large the status is. Up to `maximumWatchers` may watch at once. The socket
// file, its folder and the lock file are put back when someone removes them.
class InstanceServer {
public:
    struct Options {
        std::chrono::milliseconds readDeadline{5000};
        uid_t allowedUid;
        // More would only come from a runaway script; the bound keeps the
        // instance's descriptors and memory in check.
        size_t maximumConnections = 64;
        // How long a connection may stay quiet before it may make way for a
        // newcomer.
        std::chrono::milliseconds idleGrace{1000};
        // A status bar on each of a few hundred screens or sessions.
        size_t maximumWatchers = 512;
    };

    InstanceServer(InstanceListener listener, EventLoop& loop, InstanceHandlers handlers, Options options);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    size_t connectionCount() const { return m_connections.size(); }

private:
    struct Connection;

    void acceptPending(int listeningFd);
    void resumeAccepting();
    void pauseAccepting(std::chrono::milliseconds pause);
    size_t watcherCount() const;
    // Watches the folder for the removal of the socket file, the lock file
    // or the folder itself, and puts them back.
    void watchLocation();
    void restoreLocation();
    void readFrom(uint64_t id);
    // Answers the requests read so far, as many as the waiting replies leave
    // room for, then sends what it can.
    void serve(uint64_t id);
    void sendPending(uint64_t id);
    void armDeadline(Connection& connection);
    void close(uint64_t id);
    std::optional<std::chrono::milliseconds> makeRoom(uint64_t newcomer);
    void pushStatus();
    bool hasWatchers() const;

    InstanceListener m_listener;
    EventLoop& m_loop;
    InstanceHandlers m_handlers;
    Options m_options;
    std::vector<Subscription> m_acceptWatches;
    Subscription m_acceptRetry;
    // False while new connections wait in the queue (no room, or accept failed).
    bool m_isAccepting = false;
    UniqueFd m_locationWatch;
    Subscription m_locationWatchReadable;
    Subscription m_restoreRetry;
    std::chrono::milliseconds m_restorePause{100};
    uint64_t m_nextId = 1;
    // Orders connections by when they last started or finished a request.
    uint64_t m_activityClock = 0;
    std::map<uint64_t, std::unique_ptr<Connection>> m_connections;
    // Declared after the connections: a push still queued when the server
    // goes does nothing.
    CoalescedTask m_statusPush;
    // The newest status as sent to watchers, shared by all of them.
    std::shared_ptr<const std::string> m_latestStatus;
    std::vector<Subscription> m_statusObservation;
};

} // namespace leafshade
