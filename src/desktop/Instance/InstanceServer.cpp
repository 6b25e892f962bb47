#include "Instance/InstanceServer.h"

#include "App/AppCore.h"
#include "App/StatusReport.h"
#include "Instance/InstanceCommands.h"
#include "Instance/RequestVocabulary.h"
#include "Support/AppLog.h"
#include "System/System.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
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
    // server's activity clock and on the steady clock.
    uint64_t lastActivity = 0;
    std::chrono::steady_clock::time_point lastActivityTime;
    // Replies the peer has not taken yet, from `sentOffset` on.
    std::string unsent;
    size_t sentOffset = 0;
    // Every complete request read so far has been answered.
    bool servedAll = true;
    // The peer shut down its side of the connection.
    bool peerFinished = false;
    // Watching the status: the status it was given last (sent or under
    // way), and the one going out now, from `statusOffset` on. Watchers
    // share one copy of each status, however large and however many.
    bool isWatching = false;
    std::shared_ptr<const std::string> lastStatus;
    std::shared_ptr<const std::string> statusUnderWay;
    size_t statusOffset = 0;

    size_t waitingBytes() const {
        return unsent.size() - sentOffset + (statusUnderWay ? statusUnderWay->size() - statusOffset : 0);
    }
};

namespace {

// Replies waiting for a peer beyond this stop it from being served further
// until it reads them: far above one status reply, small next to memory.
constexpr size_t replyBacklogLimit = 256 * 1024;

} // namespace

InstanceHandlers makeInstanceHandlers(AppCore& core, InstanceApplicationHooks hooks) {
    auto backend = hooks.backend;
    auto hiddenReason = hooks.overlayHiddenReason;
    auto captureNote = hooks.captureNote;
    InstanceHandlers handlers{
        .openURLs = {},
        .openPanel = std::move(hooks.openPanel),
        .status =
            [&core, backend, hiddenReason, captureNote] {
                auto report = StatusReport::capture(core.appState(), &core, core.clock().now());
                // Windows that are up but hidden are not on screen: the
                // status must not say the overlay shows.
                if (hiddenReason && report.overlay && !report.overlay->heldBackReason &&
                    report.effectiveVisible)
                    report.overlay->heldBackReason = hiddenReason();
                report.backend = backend;
                if (captureNote)
                    report.captureNote = captureNote();
                report.followsFrontmostApplication = core.followsFrontmostApplication();
                report.hasGlobalShortcut = core.hasGlobalShortcut();
                report.setUnavailableReasons(core.frontmostApplicationUnavailableReason(),
                                             core.globalShortcutUnavailableReason(),
                                             core.fullScreenUnavailableReason());
                report.globalShortcutAssignedTrigger = core.globalShortcutAssignedTrigger();
                report.isHotKeyAwaitingDesktop = core.isGlobalShortcutAwaitingDesktop();
                auto json = report.toJson();
                // Which process to wait for or signal, for scripts and tests.
                json["pid"] = ::getpid();
                return json;
            },
        .commands = {},
        .saveChanges = [&core]() -> ErrorOr<void> {
            core.appState().saveSettingsNow();
            if (auto reason = core.appState().unsavedSettingsReason())
                return Error::withMessage(std::move(*reason));
            return {};
        },
        .onStatusChange =
            [&core](const std::function<void()>& handler) { return core.onStatusChange(handler); },
    };
    auto table = std::make_shared<InstanceCommandTable>();
    addInstanceCommands(*table, core, hooks, handlers.status);
    if (hooks.addCommands)
        hooks.addCommands(*table);
    // Each URL is read here, where it comes in, as the request it carries.
    handlers.openURLs = [table](const std::vector<std::string>& urls) {
        for (auto const& url : urls) {
            auto request = requestFromURL(url);
            if (auto* error = std::get_if<URLCommandError>(&request)) {
                AppLog::ignoredURLCommand(caseName(*error), url);
                continue;
            }
            auto const& named = std::get<InstanceRequest>(request);
            auto answer = answerNamedRequest(*table, named.command, named.arguments);
            if (!answer.value("ok", false))
                AppLog::lifecycle().error("URL refused: " + answer.value("error", std::string()));
        }
    };
    handlers.commands = std::move(table);
    return handlers;
}

nlohmann::json answerNamedRequest(const InstanceCommandTable& table, const std::string& name,
                                  const nlohmann::json& arguments) {
    auto handler = table.find(name);
    if (handler == table.end()) {
        // An older instance than the command line: say so plainly.
        return {{"ok", false},
                {"unknownCommand", true},
                {"error", "this Leafshade does not know the command \"" + name + "\""}};
    }
    auto result = handler->second(arguments);
    if (result.fields.isError()) {
        nlohmann::json refusal = {{"ok", false}, {"error", result.fields.error().message()}};
        if (result.isBadInput)
            refusal["badInput"] = true;
        return refusal;
    }
    nlohmann::json answer = {{"ok", true}};
    if (result.fields.value().is_object()) {
        for (auto& [key, value] : result.fields.value().items())
            answer[key] = value;
    }
    return answer;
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
    case InstanceRequest::Kind::command:
        answer = answerNamedRequest(handlers.commands ? *handlers.commands : InstanceCommandTable{},
                                    request.command, request.arguments);
        break;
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
    resumeAccepting();
    for (auto const& address : m_listener.unavailableDisplayAddresses())
        AppLog::lifecycle().error(
            "Another user holds the display's instance address \"" + address +
            "\": a Leafshade started without this runtime folder will not find this one");
    // Something may have gone between the claim and now (a start takes a
    // moment); from here on the folder is watched.
    restoreLocation();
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

void InstanceServer::resumeAccepting() {
    m_acceptRetry.cancel();
    m_isAccepting = true;
    m_acceptWatches.clear();
    for (int fd : m_listener.listeningFds())
        m_acceptWatches.push_back(m_loop.watchReadable(fd, [this, fd] { acceptPending(fd); }));
}

void InstanceServer::pauseAccepting(std::chrono::milliseconds pause) {
    m_acceptWatches.clear();
    m_isAccepting = false;
    m_acceptRetry = m_loop.startTimer(pause, [this] { resumeAccepting(); });
}

size_t InstanceServer::watcherCount() const {
    return static_cast<size_t>(
        std::ranges::count_if(m_connections, [](auto const& entry) { return entry.second->isWatching; }));
}

void InstanceServer::acceptPending(int listeningFd) {
    while (true) {
        auto accepted = System::accept4(listeningFd, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted.isError()) {
            if (accepted.error().errnoCode() == ECONNABORTED)
                continue;
            if (System::wouldBlock(accepted.error()))
                return;
            // Out of descriptors or memory: the socket stays readable, and
            // watching it now would spin. Look again a little later.
            AppLog::lifecycle().error(std::string("Cannot accept instance connections: ") +
                                      std::strerror(accepted.error().errnoCode()));
            pauseAccepting(std::chrono::seconds(1));
            return;
        }
        UniqueFd fd = accepted.releaseValue();
        auto uid = peerUid(fd.get());
        if (!uid || *uid != m_options.allowedUid) {
            AppLog::lifecycle().error("Refused instance connection from user " +
                                      (uid ? std::to_string(*uid) : std::string("unknown")));
            continue;
        }
        auto id = m_nextId++;
        auto connection = std::make_unique<Connection>();
        connection->id = id;
        connection->fd = std::move(fd);
        connection->lastActivity = ++m_activityClock;
        connection->lastActivityTime = std::chrono::steady_clock::now();
        connection->readWatch = m_loop.watchReadable(connection->fd.get(), [this, id] { readFrom(id); });
        armDeadline(*connection);
        m_connections.emplace(id, std::move(connection));
        // Watchers are kept apart: they wait by nature and never crowd out
        // the commands.
        if (m_connections.size() - watcherCount() > m_options.maximumConnections) {
            if (auto wait = makeRoom(id)) {
                // Everyone else had too little time to say what they want;
                // further newcomers wait in the socket's queue meanwhile.
                pauseAccepting(*wait);
                return;
            }
        }
    }
}

// A connection that holds half a request is busy, not idle; among the idle
// ones (or, when all are busy, among all) the one whose last request lies
// furthest back makes way. A full server thus serves the newcomer, and
// whoever hogs it loses their place first. Only a connection that has had
// `idleGrace` to say what it wants makes way: one just accepted has its
// request on the way (a crowd of watchers starting at once). Watchers never
// make way. When nobody may go yet, says how long until someone may.
std::optional<std::chrono::milliseconds> InstanceServer::makeRoom(uint64_t newcomer) {
    auto const now = std::chrono::steady_clock::now();
    Connection* oldest = nullptr;
    auto soonest = std::chrono::steady_clock::time_point::max();
    for (int pass = 0; pass < 2 && !oldest; ++pass) {
        for (auto& [id, connection] : m_connections) {
            if (connection->isWatching || id == newcomer)
                continue;
            auto const mayGoAt = connection->lastActivityTime + m_options.idleGrace;
            if (mayGoAt > now) {
                soonest = std::min(soonest, mayGoAt);
                continue;
            }
            bool const isIdle = !connection->reader.hasPartialFrame() && connection->waitingBytes() == 0;
            if (pass == 0 && !isIdle)
                continue;
            if (!oldest || connection->lastActivity < oldest->lastActivity)
                oldest = connection.get();
        }
    }
    if (!oldest) {
        if (soonest == std::chrono::steady_clock::time_point::max())
            return std::chrono::milliseconds(100);
        return std::chrono::ceil<std::chrono::milliseconds>(soonest - now) + std::chrono::milliseconds(1);
    }
    AppLog::lifecycle().error("Closed the longest idle instance connection to make room for a new one (" +
                              std::to_string(m_options.maximumConnections) + " open)");
    close(oldest->id);
    return std::nullopt;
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
        auto received = System::recv(connection.fd.get(), buffer, sizeof buffer, 0);
        if (received.isError()) {
            if (System::wouldBlock(received.error()))
                break;
            close(id);
            return;
        }
        if (received.value() == 0) {
            // The peer shut down its side: what it sent before still counts
            // (a request followed by a half-close is how socat and nc send),
            // and it may still read the replies.
            connection.peerFinished = true;
            break;
        }
        connection.reader.append(buffer, received.value());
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
            bool const isWatch = request->kind == InstanceRequest::Kind::watchStatus;
            if (isWatch && !connection.isWatching && watcherCount() >= m_options.maximumWatchers) {
                answer.message = {{"ok", false},
                                  {"error", "too many status watches are open (" +
                                                std::to_string(m_options.maximumWatchers) + ")"}};
            } else {
                answer.message = answerRequest(m_handlers, *request);
            }
            answer.mayChange = request->kind != InstanceRequest::Kind::status && !isWatch;
            if (isWatch && answer.message.value("ok", false)) {
                bool const wasWatching = connection.isWatching;
                connection.isWatching = true;
                auto frame = InstanceProtocol::frame(InstanceProtocol::encode(answer.message));
                if (!m_latestStatus || *m_latestStatus != frame)
                    m_latestStatus = std::make_shared<const std::string>(std::move(frame));
                connection.lastStatus = m_latestStatus;
                // It left the commands' share: a newcomer waiting for room
                // may have it.
                if (!wasWatching && !m_isAccepting)
                    resumeAccepting();
            }
        }
        // The handlers run application code; the connection may be gone.
        if (!m_connections.contains(id))
            return;
        connection.lastActivity = ++m_activityClock;
        connection.lastActivityTime = std::chrono::steady_clock::now();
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
    while (true) {
        // A status under way goes out whole first, then the replies, then
        // the newest status if this watcher has not had it: a watcher slower
        // than the changes skips the ones it had no time for.
        if (!connection.statusUnderWay && connection.unsent.size() == connection.sentOffset &&
            connection.isWatching && m_latestStatus && connection.lastStatus != m_latestStatus) {
            connection.statusUnderWay = connection.lastStatus = m_latestStatus;
            connection.statusOffset = 0;
        }
        char const* data = nullptr;
        size_t size = 0;
        if (connection.statusUnderWay) {
            data = connection.statusUnderWay->data() + connection.statusOffset;
            size = connection.statusUnderWay->size() - connection.statusOffset;
        } else if (connection.unsent.size() > connection.sentOffset) {
            data = connection.unsent.data() + connection.sentOffset;
            size = connection.unsent.size() - connection.sentOffset;
        } else {
            break;
        }
        auto sent = System::send(connection.fd.get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent.isError() && System::wouldBlock(sent.error()))
            break;
        if (sent.isError()) {
            // The peer left.
            close(id);
            return;
        }
        auto const written = sent.value();
        if (connection.statusUnderWay) {
            connection.statusOffset += written;
            if (connection.statusOffset == connection.statusUnderWay->size()) {
                connection.statusUnderWay.reset();
                connection.statusOffset = 0;
            }
        } else {
            connection.sentOffset += written;
        }
        progressed = true;
    }
    if (connection.unsent.size() == connection.sentOffset) {
        connection.unsent.clear();
        connection.sentOffset = 0;
    } else if (connection.sentOffset > replyBacklogLimit) {
        connection.unsent.erase(0, connection.sentOffset);
        connection.sentOffset = 0;
    }
    // A watcher that has read everything waits for the instance, not the
    // other way round; one with a status waiting has the deadline to take
    // some of it, and each bit it takes gives it the deadline again: it is
    // judged by its progress, never by the size of the status.
    if (connection.waitingBytes() == 0 && connection.isWatching)
        connection.deadline.cancel();
    if (connection.waitingBytes() > 0 && (progressed || !connection.deadline.isActive())) {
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

void InstanceServer::watchLocation() {
    if (!m_locationWatch.isValid()) {
        m_locationWatch = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!m_locationWatch.isValid()) {
            AppLog::lifecycle().error(std::string("Cannot watch the instance folder: ") +
                                      std::strerror(errno));
            return;
        }
        m_locationWatchReadable = m_loop.watchReadable(m_locationWatch.get(), [this] {
            // What happened matters less than what is there now.
            alignas(inotify_event) char buffer[4096];
            while (::read(m_locationWatch.get(), buffer, sizeof buffer) > 0) {
            }
            // A moment later: whoever removes the folder's entries one by one
            // (rm -r) removes the folder last, and an entry put back meanwhile
            // would make that fail.
            if (!m_restoreRetry.isActive())
                m_restoreRetry = m_loop.startTimer(std::chrono::milliseconds(100), [this] {
                    m_restoreRetry.cancel();
                    restoreLocation();
                });
        });
    }
    // Watching again after the folder came back is the same call.
    ::inotify_add_watch(m_locationWatch.get(), m_listener.location().directory.c_str(),
                        IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

// Someone removed the socket file (a cleanup script, a careless rm) or the
// whole folder: the commands would no longer find this instance, and one
// started meanwhile would meet it only through a display address. Put
// everything back as it was.
void InstanceServer::restoreLocation() {
    // The listening socket may be replaced: nothing may watch it meanwhile.
    bool const wasAccepting = m_isAccepting;
    m_acceptWatches.clear();
    auto restored = m_listener.restore(m_options.allowedUid);
    if (wasAccepting)
        resumeAccepting();
    if (restored.isError()) {
        // In the way for a moment (a command holds a new lock file), or for
        // good (the runtime folder went at logout): look again, less often
        // each time.
        AppLog::lifecycle().error("Cannot restore the instance socket: " + restored.error().message());
        m_restoreRetry = m_loop.startTimer(m_restorePause, [this] {
            m_restoreRetry.cancel();
            restoreLocation();
        });
        m_restorePause = std::min(m_restorePause * 2, std::chrono::milliseconds(60000));
        return;
    }
    m_restorePause = std::chrono::milliseconds(100);
    m_restoreRetry.cancel();
    watchLocation();
    if (restored.value())
        AppLog::lifecycle().info("Restored the instance socket " + m_listener.socketPath());
}

bool InstanceServer::hasWatchers() const {
    return std::ranges::any_of(m_connections, [](auto const& entry) { return entry.second->isWatching; });
}

void InstanceServer::pushStatus() {
    auto frame = InstanceProtocol::frame(
        InstanceProtocol::encode(answerRequest(m_handlers, InstanceRequest::status())));
    if (!m_latestStatus || *m_latestStatus != frame)
        m_latestStatus = std::make_shared<const std::string>(std::move(frame));
    std::vector<uint64_t> behind;
    for (auto const& [id, connection] : m_connections) {
        if (connection->isWatching && connection->lastStatus != m_latestStatus)
            behind.push_back(id);
    }
    // Each gets it as soon as what it is taking now is out.
    for (auto id : behind)
        sendPending(id);
}

void InstanceServer::close(uint64_t id) {
    m_connections.erase(id);
    // Someone may be waiting in the queue for the room this leaves.
    if (!m_isAccepting)
        resumeAccepting();
}

} // namespace leafshade
