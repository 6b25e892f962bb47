#include "Instance/InstanceServer.h"

#include "App/AppDelegate.h"
#include "App/StatusReport.h"
#include "Instance/InstanceCommands.h"
#include "Support/AppLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace leafshade {

struct InstanceServer::Connection {
    uint64_t id;
    UniqueFd fd;
    FrameReader reader;
    Subscription readWatch;
    Subscription deadline;
    Subscription writeWatch;
    // When the connection started or last finished a request, on the
    // server's activity clock.
    uint64_t lastActivity = 0;
    // Replies the peer has not taken yet, from `sentOffset` on.
    std::string unsent;
    size_t sentOffset = 0;
    // Every complete request read so far has been answered.
    bool servedAll = true;
    // The peer shut down its side of the connection.
    bool peerFinished = false;
    // Watching the status: the frame it was sent last.
    bool isWatching = false;
    std::string lastStatusFrame;

    size_t waitingBytes() const { return unsent.size() - sentOffset; }
};

namespace {

// Replies waiting for a peer beyond this stop it from being served further
// until it reads them: far above one status reply, small next to memory.
constexpr size_t replyBacklogLimit = 256 * 1024;

} // namespace

InstanceHandlers makeInstanceHandlers(AppDelegate& delegate, InstanceApplicationHooks hooks) {
    auto backend = hooks.backend;
    auto hiddenReason = hooks.overlayHiddenReason;
    InstanceHandlers handlers{
        .openURLs = [&delegate](const std::vector<std::string>& urls) { delegate.openURLs(urls); },
        .openPanel = std::move(hooks.openPanel),
        .status =
            [&delegate, backend, hiddenReason] {
                auto report = StatusReport::capture(delegate.appState(), &delegate, delegate.clock().now());
                // Windows that are up but hidden are not on screen: the
                // status must not say the overlay shows.
                if (hiddenReason && report.overlay && !report.overlay->heldBackReason &&
                    report.effectiveVisible)
                    report.overlay->heldBackReason = hiddenReason();
                report.backend = backend;
                report.followsFrontmostApplication = delegate.followsFrontmostApplication();
                report.hasGlobalShortcut = delegate.hasGlobalShortcut();
                report.frontmostApplicationUnavailableReason =
                    delegate.frontmostApplicationUnavailableReason();
                report.globalShortcutUnavailableReason = delegate.globalShortcutUnavailableReason();
                report.globalShortcutAssignedTrigger = delegate.globalShortcutAssignedTrigger();
                report.isHotKeyAwaitingDesktop = delegate.isGlobalShortcutAwaitingDesktop();
                auto json = report.toJson();
                // Which process to wait for or signal, for scripts and tests.
                json["pid"] = ::getpid();
                return json;
            },
        .commands = {},
        .saveChanges = [&delegate]() -> ErrorOr<void> {
            delegate.appState().saveSettingsNow();
            if (auto reason = delegate.appState().unsavedSettingsReason())
                return Error::withMessage(std::move(*reason));
            return {};
        },
        .onStatusChange =
            [&delegate](const std::function<void()>& handler) { return delegate.onStatusChange(handler); },
    };
    addInstanceCommands(handlers.commands, delegate, hooks);
    return handlers;
}

nlohmann::json answerRequest(const InstanceHandlers& handlers, const InstanceRequest& request) {
    nlohmann::json answer = {{"ok", true}};
    switch (request.kind) {
    case InstanceRequest::Kind::openURLs:
        if (handlers.openURLs)
            handlers.openURLs(request.urls);
        // What they did, so that `leafshade on` can say why the overlay
        // still does not show without asking again.
        if (handlers.status)
            answer["status"] = handlers.status();
        break;
    case InstanceRequest::Kind::openPanel:
        // Until a panel exists, asking for it is simply acknowledged.
        if (handlers.openPanel)
            handlers.openPanel();
        break;
    case InstanceRequest::Kind::status:
    case InstanceRequest::Kind::watchStatus:
        answer["status"] = handlers.status ? handlers.status() : nlohmann::json(nullptr);
        break;
    case InstanceRequest::Kind::command: {
        auto handler = handlers.commands.find(request.command);
        if (handler == handlers.commands.end()) {
            // An older instance than the command line: say so plainly.
            answer = {{"ok", false},
                      {"unknownCommand", true},
                      {"error", "this Leafshade does not know the command \"" + request.command + "\""}};
            break;
        }
        auto result = handler->second(request.arguments);
        if (result.fields.isError()) {
            answer = {{"ok", false}, {"error", result.fields.error().message()}};
            if (result.isBadInput)
                answer["badInput"] = true;
            break;
        }
        if (result.fields.value().is_object()) {
            for (auto& [key, value] : result.fields.value().items())
                answer[key] = value;
        }
        break;
    }
    }
    return answer;
}

InstanceServer::InstanceServer(InstanceListener listener, EventLoop& loop, InstanceHandlers handlers,
                               Options options)
    : m_listener(std::move(listener))
    , m_loop(loop)
    , m_handlers(std::move(handlers))
    , m_options(options)
    , m_statusPush(loop, [this] { pushStatus(); }) {
    m_acceptWatch = m_loop.watchReadable(m_listener.fd(), [this] { acceptPending(); });
    // Changes come in bursts (one command sets several properties): the
    // watchers hear of them once, in a later turn, as they stand then.
    if (m_handlers.onStatusChange) {
        m_statusObservation = m_handlers.onStatusChange([this] {
            if (hasWatchers())
                m_statusPush.request();
        });
    }
}

InstanceServer::~InstanceServer() = default;

void InstanceServer::acceptPending() {
    while (true) {
        UniqueFd fd(::accept4(m_listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.isValid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: the socket stays readable, and
            // watching it now would spin. Look again a little later.
            AppLog::lifecycle().error(std::string("Cannot accept instance connections: ") +
                                      std::strerror(errno));
            m_acceptWatch.cancel();
            m_acceptRetry = m_loop.startTimer(std::chrono::seconds(1), [this] {
                m_acceptWatch = m_loop.watchReadable(m_listener.fd(), [this] { acceptPending(); });
            });
            return;
        }
        auto uid = peerUid(fd.get());
        if (!uid || *uid != m_options.allowedUid) {
            AppLog::lifecycle().error("Refused instance connection from user " +
                                      (uid ? std::to_string(*uid) : std::string("unknown")));
            continue;
        }
        if (m_connections.size() >= m_options.maximumConnections)
            makeRoom();
        auto id = m_nextId++;
        auto connection = std::make_unique<Connection>();
        connection->id = id;
        connection->fd = std::move(fd);
        connection->lastActivity = ++m_activityClock;
        connection->readWatch = m_loop.watchReadable(connection->fd.get(), [this, id] { readFrom(id); });
        armDeadline(*connection);
        m_connections.emplace(id, std::move(connection));
    }
}

// A connection that holds half a request is busy, not idle; among the idle
// ones (or, when all are busy, among all) the one whose last request lies
// furthest back makes way. A full server thus always serves the newcomer,
// and whoever hogs it loses their place first.
void InstanceServer::makeRoom() {
    Connection* oldest = nullptr;
    // A status bar's watch is the last to go: it is idle by nature.
    for (int pass = 0; pass < 3 && !oldest; ++pass) {
        for (auto& [id, connection] : m_connections) {
            bool const isIdle = !connection->reader.hasPartialFrame() && connection->waitingBytes() == 0;
            if ((pass == 0 && (!isIdle || connection->isWatching)) || (pass == 1 && !isIdle))
                continue;
            if (!oldest || connection->lastActivity < oldest->lastActivity)
                oldest = connection.get();
        }
    }
    if (!oldest)
        return;
    AppLog::lifecycle().error("Closed the longest idle instance connection to make room for a new one (" +
                              std::to_string(m_options.maximumConnections) + " open)");
    close(oldest->id);
}

// Armed when the connection starts and again after each whole request, not
// on every byte: a peer that trickles a byte now and then must still finish
// its request in time.
void InstanceServer::armDeadline(Connection& connection) {
    auto id = connection.id;
    connection.deadline = m_loop.startTimer(m_options.readDeadline, [this, id] {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        if (it->second->waitingBytes() > 0)
            AppLog::lifecycle().error("Closed instance connection that does not read its replies (" +
                                      std::to_string(it->second->waitingBytes()) + " bytes unread for " +
                                      std::to_string(m_options.readDeadline.count()) + " ms)");
        else
            AppLog::lifecycle().error("Closed instance connection that sent nothing complete within " +
                                      std::to_string(m_options.readDeadline.count()) + " ms");
        close(id);
    });
}

void InstanceServer::readFrom(uint64_t id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    auto& connection = *it->second;

    // A bounded amount per turn: a peer that keeps writing must not keep the
    // loop from everyone else. What is left is read on the next turn.
    char buffer[16 * 1024];
    for (int round = 0; round < 4; ++round) {
        auto received = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            close(id);
            return;
        }
        if (received == 0) {
            // The peer shut down its side: what it sent before still counts
            // (a request followed by a half-close is how socat and nc send),
            // and it may still read the replies.
            connection.peerFinished = true;
            break;
        }
        connection.reader.append(buffer, static_cast<size_t>(received));
    }
    serve(id);
}

void InstanceServer::serve(uint64_t id) {
    struct Answer {
        nlohmann::json message;
        std::string encoded;
        // Whatever is not a status request may have changed a setting.
        bool mayChange;
    };
    std::vector<Answer> answers;
    size_t answeredBytes = 0;
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    auto& connection = *it->second;
    connection.servedAll = false;
    // Judged by the bytes waiting, not by the number of requests: a thousand
    // small requests in one write are fine as long as their replies are read.
    while (connection.waitingBytes() + answeredBytes < replyBacklogLimit) {
        auto result = connection.reader.next();
        if (result.status == FrameReader::Status::needMore) {
            connection.servedAll = true;
            break;
        }
        if (result.status == FrameReader::Status::invalidLength) {
            // The stream cannot be resynchronised after a bad length, so the
            // message is dropped together with the connection.
            AppLog::lifecycle().error("Dropped instance message with invalid length " +
                                      std::to_string(result.declaredLength) + " (limit " +
                                      std::to_string(InstanceProtocol::maximumMessageSize) + " bytes)");
            close(id);
            return;
        }
        Answer answer{nlohmann::json(), std::string(), false};
        auto request = InstanceRequest::fromPayload(result.payload);
        if (!request) {
            AppLog::lifecycle().error("Dropped malformed instance message of " +
                                      std::to_string(result.payload.size()) + " bytes");
            answer.message = {{"ok", false}, {"error", "malformed request"}};
        } else {
            answer.message = answerRequest(m_handlers, *request);
            answer.mayChange = request->kind != InstanceRequest::Kind::status &&
                               request->kind != InstanceRequest::Kind::watchStatus;
            if (request->kind == InstanceRequest::Kind::watchStatus && answer.message.value("ok", false)) {
                connection.isWatching = true;
                connection.lastStatusFrame =
                    InstanceProtocol::frame(InstanceProtocol::encode(answer.message));
            }
        }
        // The handlers run application code; the connection may be gone.
        if (!m_connections.contains(id))
            return;
        connection.lastActivity = ++m_activityClock;
        answer.encoded = InstanceProtocol::encode(answer.message);
        answeredBytes += answer.encoded.size() + 4;
        answers.push_back(std::move(answer));
    }

    if (!answers.empty()) {
        // One write for the whole batch, before any reply says it is done.
        ErrorOr<void> saved;
        if (m_handlers.saveChanges && std::ranges::any_of(answers, &Answer::mayChange))
            saved = m_handlers.saveChanges();
        for (auto& answer : answers) {
            if (saved.isError() && answer.mayChange && answer.message.value("ok", false)) {
                answer.message["notSaved"] = saved.error().message();
                answer.encoded = InstanceProtocol::encode(answer.message);
            }
            if (answer.encoded.size() > InstanceProtocol::maximumReplySize) {
                answer.encoded = InstanceProtocol::encode(
                    {{"ok", false},
                     {"error", "the reply would take " + std::to_string(answer.encoded.size()) +
                                   " bytes, more than a client reads"}});
            }
            connection.unsent += InstanceProtocol::frame(answer.encoded);
        }
        armDeadline(connection);
    }
    sendPending(id);
}

void InstanceServer::sendPending(uint64_t id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    auto& connection = *it->second;
    bool progressed = false;
    while (connection.waitingBytes() > 0) {
        auto written = ::send(connection.fd.get(), connection.unsent.data() + connection.sentOffset,
                              connection.waitingBytes(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (written < 0) {
            // The peer left.
            close(id);
            return;
        }
        connection.sentOffset += static_cast<size_t>(written);
        progressed = true;
    }
    if (connection.waitingBytes() == 0) {
        connection.unsent.clear();
        connection.sentOffset = 0;
    } else if (connection.sentOffset > replyBacklogLimit) {
        connection.unsent.erase(0, connection.sentOffset);
        connection.sentOffset = 0;
    }
    // A watcher that has read everything waits for the instance, not the
    // other way round.
    if (connection.waitingBytes() == 0 && connection.isWatching)
        connection.deadline.cancel();
    if (connection.waitingBytes() > 0 && progressed) {
        // A peer that reads, however slowly, keeps its place.
        armDeadline(connection);
    }

    // While replies wait or requests are left to answer, the connection waits
    // for room to write and reads nothing more: a peer that sends without
    // reading fills its own socket, not the instance's memory.
    bool const isBusy = connection.waitingBytes() > 0 || !connection.servedAll;
    if (isBusy && !connection.writeWatch.isActive()) {
        connection.writeWatch = m_loop.watchWritable(connection.fd.get(), [this, id] {
            auto found = m_connections.find(id);
            if (found == m_connections.end())
                return;
            if (found->second->waitingBytes() > 0)
                sendPending(id);
            else
                serve(id);
        });
    } else if (!isBusy) {
        connection.writeWatch.cancel();
    }
    bool const wantsMore = !isBusy && !connection.peerFinished;
    if (wantsMore && !connection.readWatch.isActive())
        connection.readWatch = m_loop.watchReadable(connection.fd.get(), [this, id] { readFrom(id); });
    else if (!wantsMore)
        connection.readWatch.cancel();
    if (!isBusy && connection.peerFinished) {
        if (connection.reader.hasPartialFrame())
            AppLog::lifecycle().error("Dropped truncated instance message");
        close(id);
    }
}

bool InstanceServer::hasWatchers() const {
    return std::ranges::any_of(m_connections, [](auto const& entry) { return entry.second->isWatching; });
}

void InstanceServer::pushStatus() {
    auto frame = InstanceProtocol::frame(
        InstanceProtocol::encode(answerRequest(m_handlers, InstanceRequest::status())));
    std::vector<uint64_t> watchers;
    for (auto const& [id, connection] : m_connections) {
        if (connection->isWatching && connection->lastStatusFrame != frame)
            watchers.push_back(id);
    }
    for (auto id : watchers) {
        auto& connection = *m_connections.at(id);
        connection.lastStatusFrame = frame;
        // A watcher that leaves its lines unread is judged like any reader:
        // by the bytes waiting and the deadline.
        if (connection.waitingBytes() > replyBacklogLimit) {
            AppLog::lifecycle().error("Closed a status watch that does not read its lines");
            close(id);
            continue;
        }
        connection.unsent += frame;
        if (!connection.deadline.isActive())
            armDeadline(connection);
        sendPending(id);
    }
}

void InstanceServer::close(uint64_t id) {
    m_connections.erase(id);
}

} // namespace leafshade
