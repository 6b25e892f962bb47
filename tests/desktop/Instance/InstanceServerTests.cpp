#include "Instance/InstanceServer.h"
#include "Support/Signal.h"
#include "support/ChildProcess.h"
#include "support/LinuxTestSupport.h"
#include "support/PollEventLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace leafshade;
using leafshade::testing::CapturedLog;
using leafshade::testing::TempDir;
using leafshade::testing::waitForChild;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Real sockets through poll(), but timers that fire only when the test says:
// a deadline must come from the timer, never from time passing.
class ManualTimerLoop final : public EventLoop {
public:
    void post(std::function<void()> task) override { m_poll.post(std::move(task)); }
    Subscription watchReadable(int fd, std::function<void()> onReadable) override {
        return m_poll.watchReadable(fd, std::move(onReadable));
    }
    Subscription watchWritable(int fd, std::function<void()> onWritable) override {
        return m_poll.watchWritable(fd, std::move(onWritable));
    }
    Subscription startTimer(std::chrono::milliseconds, std::function<void()> onTimeout) override {
        auto id = m_nextId++;
        m_timers->emplace(id, std::move(onTimeout));
        return Subscription([timers = std::weak_ptr(m_timers), id] {
            if (auto alive = timers.lock())
                alive->erase(id);
        });
    }
    size_t pendingTimers() const { return m_timers->size(); }
    void fireTimers() {
        auto ids = std::vector<uint64_t>();
        for (auto const& [id, callback] : *m_timers)
            ids.push_back(id);
        for (auto id : ids) {
            auto it = m_timers->find(id);
            if (it == m_timers->end())
                continue;
            auto callback = std::move(it->second);
            m_timers->erase(it);
            callback();
        }
    }
    PollEventLoop& poll() { return m_poll; }

private:
    PollEventLoop m_poll;
    uint64_t m_nextId = 1;
    std::shared_ptr<std::map<uint64_t, std::function<void()>>> m_timers =
        std::make_shared<std::map<uint64_t, std::function<void()>>>();
};

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        auto written = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(written, 0);
        sent += static_cast<size_t>(written);
    }
}

std::string requestFrame(const InstanceRequest& request) {
    return InstanceProtocol::frame(InstanceProtocol::encode(request.toJson()));
}

// Reads one reply, or nothing when the server closed the connection.
std::optional<nlohmann::json> readReply(int fd, FrameReader& reader) {
    while (true) {
        auto result = reader.next();
        if (result.status == FrameReader::Status::frame)
            return nlohmann::json::parse(result.payload);
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 60000) != 1)
            return std::nullopt;
        char buffer[4096];
        auto received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            return std::nullopt;
        reader.append(buffer, static_cast<size_t>(received));
    }
}

// End of stream, or a reset when the server dropped bytes it never read.
bool closedByPeer(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 60000) != 1)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

struct InstanceServerFixture : ::testing::Test {
    TempDir runtime;
    InstanceLocation location;
    std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();
    ManualTimerLoop loop;
    std::vector<std::vector<std::string>> opened;
    int panelRequests = 0;
    nlohmann::json currentStatus = {{"userEnabled", true}};
    Signal<> statusChanged;
    // What status answers besides the switch, to make its replies as large
    // as a test needs.
    std::string statusPadding;
    // Each save of the changes, and what it answers.
    int saves = 0;
    std::optional<std::string> unsavedReason;
    std::unique_ptr<InstanceServer> server;

    void SetUp() override {
        AppLog::setSink(log);
        location = locateInstance(runtime.path().c_str(), ::geteuid()).value();
    }
    void TearDown() override { AppLog::setSink(nullptr); }

    void startServer(InstanceServer::Options options = {.allowedUid = ::geteuid()}) {
        startServerOn(loop, options);
    }
    void startServerOn(EventLoop& eventLoop, InstanceServer::Options options) {
        auto claimed = claimInstance(location);
        ASSERT_TRUE(claimed && std::holds_alternative<InstanceListener>(claimed.value()));
        InstanceHandlers handlers{
            .openURLs = [this](const std::vector<std::string>& urls) { opened.push_back(urls); },
            .openPanel = [this] { ++panelRequests; },
            .status =
                [this] {
                    auto status = currentStatus;
                    if (!statusPadding.empty())
                        status["padding"] = statusPadding;
                    return status;
                },
            .saveChanges = [this]() -> ErrorOr<void> {
                ++saves;
                if (unsavedReason)
                    return Error::withMessage(*unsavedReason);
                return {};
            },
            .onStatusChange =
                [this](const std::function<void()>& handler) {
                    std::vector<Subscription> tokens;
                    tokens.push_back(statusChanged.connect(handler));
                    return tokens;
                },
        };
        server = std::make_unique<InstanceServer>(std::move(std::get<InstanceListener>(claimed.value())),
                                                  eventLoop, handlers, options);
    }

    UniqueFd connect() {
        auto connected = connectToInstance(location, ::geteuid());
        if (!connected || !std::holds_alternative<UniqueFd>(connected.value()))
            return {};
        return std::move(std::get<UniqueFd>(connected.value()));
    }

    // The reply to URLs: the status they left.
    nlohmann::json urlsApplied() const { return {{"ok", true}, {"status", currentStatus}}; }
    // Reads one reply while the server's loop turns, as a client in another
    // process would; nothing when the server closed the connection.
    std::optional<nlohmann::json> readReplyWhilePumping(int fd, FrameReader& reader) {
        for (int turn = 0; turn < 6000; ++turn) {
            auto result = reader.next();
            if (result.status == FrameReader::Status::frame)
                return nlohmann::json::parse(result.payload);
            char buffer[65536];
            auto received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return std::nullopt;
            if (received > 0) {
                reader.append(buffer, static_cast<size_t>(received));
                continue;
            }
            loop.poll().runOnce(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    // Turns the loop until `done`, waiting as long as it takes (within reason).
    template<typename Predicate> bool pumpUntil(Predicate done) {
        for (int turn = 0; turn < 600 && !done(); ++turn)
            loop.poll().runOnce(std::chrono::milliseconds(100));
        return done();
    }
};

TEST_F(InstanceServerFixture, AnswersEachRequestInTheOrderSent) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client.isValid());
    // All four in one write: the server must cut them apart itself.
    sendAll(client.get(), requestFrame(InstanceRequest::openURLs({"a:1", "a:2"})) +
                              requestFrame(InstanceRequest::status()) +
                              requestFrame(InstanceRequest::openURLs({"a:3"})) +
                              requestFrame(InstanceRequest::openPanel()));
    ASSERT_TRUE(pumpUntil([&] { return panelRequests == 1; }));
    EXPECT_THAT(opened, ElementsAre(ElementsAre("a:1", "a:2"), ElementsAre("a:3")));
    FrameReader reader;
    EXPECT_EQ(readReply(client.get(), reader), urlsApplied());
    EXPECT_EQ(readReply(client.get(), reader),
              (nlohmann::json{{"ok", true}, {"status", {{"userEnabled", true}}}}));
    EXPECT_EQ(readReply(client.get(), reader), urlsApplied());
    EXPECT_EQ(readReply(client.get(), reader), (nlohmann::json{{"ok", true}}));
    EXPECT_THAT(log->lines(), IsEmpty());
}

// Whether the server sent anything more on `fd` (after the loop ran).
bool hasMore(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
}

TEST_F(InstanceServerFixture, AWatcherHearsEachChangeOnceAndIsNeverTimedOut) {
    startServer();
    auto watcher = connect();
    auto asker = connect();
    sendAll(watcher.get(), requestFrame(InstanceRequest::watchStatus()));
    sendAll(asker.get(), requestFrame(InstanceRequest::status()));
    FrameReader watched;
    FrameReader asked;
    ASSERT_TRUE(pumpUntil([&] { return hasMore(watcher.get()) && hasMore(asker.get()); }));
    EXPECT_EQ(readReply(watcher.get(), watched), (nlohmann::json{{"ok", true}, {"status", currentStatus}}));
    EXPECT_EQ(readReply(asker.get(), asked), (nlohmann::json{{"ok", true}, {"status", currentStatus}}));

    // A burst of notices about one change is one line; a notice without a
    // change is none; only the watcher hears.
    currentStatus["userEnabled"] = false;
    statusChanged.emit();
    statusChanged.emit();
    ASSERT_TRUE(pumpUntil([&] { return hasMore(watcher.get()); }));
    EXPECT_EQ(readReply(watcher.get(), watched), (nlohmann::json{{"ok", true}, {"status", currentStatus}}));
    statusChanged.emit();
    loop.poll().runOnce(std::chrono::milliseconds(100));
    loop.poll().runOnce(std::chrono::milliseconds(100));
    EXPECT_FALSE(hasMore(watcher.get()));
    EXPECT_FALSE(hasMore(asker.get()));

    // The asker's deadline ends it; the watcher waits as long as it likes.
    loop.fireTimers();
    EXPECT_EQ(server->connectionCount(), 1u);
    currentStatus["userEnabled"] = true;
    statusChanged.emit();
    ASSERT_TRUE(pumpUntil([&] { return hasMore(watcher.get()); }));
    EXPECT_EQ(readReply(watcher.get(), watched), (nlohmann::json{{"ok", true}, {"status", currentStatus}}));

    // The server going ends the watch.
    server.reset();
    EXPECT_TRUE(closedByPeer(watcher.get()));
}

TEST_F(InstanceServerFixture, ABatchOfChangesIsSavedOnceBeforeItsReplies) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client.isValid());
    unsavedReason = "cannot write /x/preferences.json: Read-only file system";
    sendAll(client.get(), requestFrame(InstanceRequest::openURLs({"a:1"})) +
                              requestFrame(InstanceRequest::status()) +
                              requestFrame(InstanceRequest::openURLs({"a:2"})));
    FrameReader reader;
    auto first = readReplyWhilePumping(client.get(), reader);
    // By the time the first reply is out, the whole batch has been saved.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(first, (nlohmann::json{{"ok", true}, {"status", currentStatus}, {"notSaved", *unsavedReason}}));
    // The status reports the same by its own means.
    EXPECT_EQ(readReplyWhilePumping(client.get(), reader),
              (nlohmann::json{{"ok", true}, {"status", {{"userEnabled", true}}}}));
    EXPECT_EQ(readReplyWhilePumping(client.get(), reader),
              (nlohmann::json{{"ok", true}, {"status", currentStatus}, {"notSaved", *unsavedReason}}));

    // Asking only for the status saves nothing.
    sendAll(client.get(), requestFrame(InstanceRequest::status()));
    EXPECT_TRUE(readReplyWhilePumping(client.get(), reader).has_value());
    EXPECT_EQ(saves, 1);
}

// Many requests in one write are fine as long as their replies are read: the
// server holds back while replies wait, instead of counting requests.
TEST_F(InstanceServerFixture, PipelinedRequestsAreAllAnsweredToAReaderHoweverMany) {
    statusPadding = std::string(2000, 'x');
    startServer();
    auto client = connect();
    ASSERT_TRUE(client.isValid());
    std::string requests;
    for (int i = 0; i < 1300; ++i)
        requests += requestFrame(InstanceRequest::status());
    sendAll(client.get(), requests);
    FrameReader reader;
    int replies = 0;
    while (replies < 1300) {
        auto reply = readReplyWhilePumping(client.get(), reader);
        if (!reply)
            break;
        EXPECT_EQ((*reply)["status"]["padding"].get<std::string>().size(), 2000u);
        ++replies;
    }
    EXPECT_EQ(replies, 1300);
    EXPECT_EQ(server->connectionCount(), 1u);
    EXPECT_EQ(log->count("does not read its replies"), 0u);
}

TEST_F(InstanceServerFixture, APeerThatReadsNoRepliesIsClosedAtTheDeadline) {
    statusPadding = std::string(2000, 'x');
    startServer();
    auto client = connect();
    ASSERT_TRUE(client.isValid());
    std::string requests;
    for (int i = 0; i < 1300; ++i)
        requests += requestFrame(InstanceRequest::status());
    sendAll(client.get(), requests);
    // The server fills the socket, then waits for room.
    for (int turn = 0; turn < 50; ++turn)
        loop.poll().runOnce(std::chrono::milliseconds(10));
    EXPECT_EQ(server->connectionCount(), 1u);
    loop.fireTimers();
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_EQ(log->count("Closed instance connection that does not read its replies"), 1u);
}

TEST_F(InstanceServerFixture, ASilentClientStallsNobodyAndIsClosedByItsDeadline) {
    startServer();
    auto silent = connect();
    ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 1; }));
    {
        auto active = connect();
        auto exchanged = std::optional<nlohmann::json>();
        sendAll(active.get(), requestFrame(InstanceRequest::openURLs({"a:1"})));
        ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
        FrameReader reader;
        EXPECT_EQ(readReply(active.get(), reader), urlsApplied());
    }
    ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 1; }));
    // However long the test took, only the timer ends the silent connection.
    EXPECT_EQ(log->count("sent nothing"), 0u);
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.fireTimers();
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_TRUE(closedByPeer(silent.get()));
    EXPECT_EQ(log->count("Closed instance connection that sent nothing"), 1u);
}

TEST_F(InstanceServerFixture, EachMessageRestartsTheDeadline) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 1; }));
    sendAll(client.get(), requestFrame(InstanceRequest::status()).substr(0, 3));
    loop.poll().runOnce(std::chrono::milliseconds(1000));
    // A half-sent message is still silence once the deadline passes.
    loop.fireTimers();
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_THAT(opened, IsEmpty());
}

TEST_F(InstanceServerFixture, AMalformedMessageIsDroppedAndLoggedOnce) {
    startServer();
    auto client = connect();
    sendAll(client.get(), InstanceProtocol::frame("{\"request\": \"openURLs\", \"urls\": [1]}") +
                              InstanceProtocol::frame("not json at all") +
                              requestFrame(InstanceRequest::openURLs({"a:after"})));
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
    FrameReader reader;
    EXPECT_EQ(readReply(client.get(), reader)->value("ok", true), false);
    EXPECT_EQ(readReply(client.get(), reader)->value("ok", true), false);
    EXPECT_EQ(readReply(client.get(), reader)->value("ok", false), true);
    EXPECT_THAT(opened, ElementsAre(ElementsAre("a:after")));
    EXPECT_EQ(log->count("Dropped malformed instance message"), 2u);
    EXPECT_EQ(log->lines().size(), 2u);
}

TEST_F(InstanceServerFixture, AnOversizedMessageIsNeverAppliedAndEndsTheConnection) {
    startServer();
    auto client = connect();
    auto body = InstanceProtocol::encode(InstanceRequest::openURLs({std::string(70000, 'a')}).toJson());
    // A well-formed request, only too long; and a good one after it.
    sendAll(client.get(),
            InstanceProtocol::frame(body) + requestFrame(InstanceRequest::openURLs({"a:after"})));
    ASSERT_TRUE(pumpUntil([&] { return log->count("Dropped instance message with invalid length") == 1; }));
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_TRUE(closedByPeer(client.get()));
    EXPECT_THAT(opened, IsEmpty());

    // The server itself goes on.
    auto next = connect();
    sendAll(next.get(), requestFrame(InstanceRequest::openURLs({"a:next"})));
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
}

TEST_F(InstanceServerFixture, ATruncatedMessageIsNotApplied) {
    startServer();
    {
        auto client = connect();
        auto frame = requestFrame(InstanceRequest::openURLs({"a:1"}));
        sendAll(client.get(), frame.substr(0, frame.size() - 1));
    }
    ASSERT_TRUE(pumpUntil([&] { return log->count("Dropped truncated instance message") == 1; }));
    EXPECT_THAT(opened, IsEmpty());
}

// socat and nc -N send a request, then shut down their side and wait for the
// reply: what was read before the end still counts.
TEST_F(InstanceServerFixture, ARequestFollowedByAHalfCloseIsAnswered) {
    startServer();
    auto client = connect();
    sendAll(client.get(),
            requestFrame(InstanceRequest::openURLs({"a:1"})) + requestFrame(InstanceRequest::status()));
    ASSERT_EQ(::shutdown(client.get(), SHUT_WR), 0);
    FrameReader reader;
    std::optional<nlohmann::json> first, second;
    ASSERT_TRUE(pumpUntil([&] { return !opened.empty() && server->connectionCount() == 0; }));
    first = readReply(client.get(), reader);
    second = readReply(client.get(), reader);
    EXPECT_EQ(first, urlsApplied());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)["status"], (nlohmann::json{{"userEnabled", true}}));
    EXPECT_THAT(opened, ElementsAre(ElementsAre("a:1")));
    EXPECT_TRUE(closedByPeer(client.get()));
    EXPECT_THAT(log->lines(), IsEmpty());
}

// A byte now and then does not keep a connection: the whole request must
// arrive within the deadline. Real time here, on a real poll() loop.
TEST_F(InstanceServerFixture, ATricklingClientLosesItsConnectionAtTheDeadline) {
    PollEventLoop realLoop;
    startServerOn(realLoop, {.readDeadline = std::chrono::milliseconds(300), .allowedUid = ::geteuid()});
    auto client = connect();
    auto frame = requestFrame(InstanceRequest::openURLs({std::string(60, 'a') + ":1"}));
    bool closed = false;
    // One byte every 50 ms: the frame would take over three seconds.
    for (size_t i = 0; i < frame.size() && !closed; ++i) {
        if (::send(client.get(), frame.data() + i, 1, MSG_NOSIGNAL) != 1)
            closed = true;
        for (int turn = 0; turn < 5; ++turn)
            realLoop.runOnce(std::chrono::milliseconds(10));
        closed = closed || server->connectionCount() == 0;
    }
    EXPECT_TRUE(closed);
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_EQ(log->count("Closed instance connection that sent nothing complete within 300 ms"), 1u);
}

// When every place is taken, a newcomer is served and the connection that
// has waited longest without a request under way makes room; one with half
// a request in flight is kept over an idle one.
TEST_F(InstanceServerFixture, AFullServerDropsTheLongestIdleConnection) {
    startServer(
        {.allowedUid = ::geteuid(), .maximumConnections = 3, .idleGrace = std::chrono::milliseconds(0)});
    auto busy = connect();
    ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 1; }));
    auto oldIdle = connect();
    ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 2; }));
    auto newIdle = connect();
    ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 3; }));
    // The first connection starts a request; it is busy, not idle.
    auto frame = requestFrame(InstanceRequest::openURLs({"a:busy"}));
    sendAll(busy.get(), frame.substr(0, 5));
    loop.poll().runOnce(std::chrono::milliseconds(100));

    auto newcomer = connect();
    sendAll(newcomer.get(), requestFrame(InstanceRequest::openURLs({"a:new"})));
    FrameReader reader;
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(readReply(newcomer.get(), reader), urlsApplied());
    EXPECT_TRUE(closedByPeer(oldIdle.get()));
    EXPECT_EQ(server->connectionCount(), 3u);
    EXPECT_EQ(log->count("Closed the longest idle instance connection"), 1u);

    // The busy one finishes its request and is answered.
    sendAll(busy.get(), frame.substr(5));
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 2; }));
    FrameReader busyReader;
    EXPECT_EQ(readReply(busy.get(), busyReader), urlsApplied());
    EXPECT_THAT(opened, ElementsAre(ElementsAre("a:new"), ElementsAre("a:busy")));
}

// Watchers starting all at once (a status bar in each of many sessions)
// connect before any of them sends its request: none may be taken for idle
// and closed, and they never take the commands' places.
TEST_F(InstanceServerFixture, ACrowdOfWatchersIsServedWholeAndLeavesTheCommandsTheirRoom) {
    startServer({.allowedUid = ::geteuid(), .maximumConnections = 4});
    std::vector<UniqueFd> watchers;
    for (int i = 0; i < 40; ++i)
        watchers.push_back(connect());
    loop.poll().runOnce(std::chrono::milliseconds(10));
    for (auto const& watcher : watchers)
        sendAll(watcher.get(), requestFrame(InstanceRequest::watchStatus()));
    std::vector<FrameReader> readers(watchers.size());
    for (size_t i = 0; i < watchers.size(); ++i)
        EXPECT_EQ(readReplyWhilePumping(watchers[i].get(), readers[i]),
                  (nlohmann::json{{"ok", true}, {"status", currentStatus}}))
            << "watcher " << i;
    EXPECT_EQ(server->connectionCount(), 40u);

    // Commands beside them, more than their share at once; each leaves
    // once answered, as the command line does.
    std::vector<UniqueFd> askers;
    for (int i = 0; i < 6; ++i) {
        askers.push_back(connect());
        sendAll(askers.back().get(), requestFrame(InstanceRequest::openURLs({"a:" + std::to_string(i)})));
    }
    for (auto& asker : askers) {
        FrameReader reader;
        EXPECT_EQ(readReplyWhilePumping(asker.get(), reader), urlsApplied());
        asker = UniqueFd();
    }
    EXPECT_EQ(log->count("Closed"), 0u) << ::testing::PrintToString(log->lines());

    currentStatus["userEnabled"] = false;
    statusChanged.emit();
    for (size_t i = 0; i < watchers.size(); ++i)
        EXPECT_EQ(readReplyWhilePumping(watchers[i].get(), readers[i]),
                  (nlohmann::json{{"ok", true}, {"status", currentStatus}}))
            << "watcher " << i;
}

// A status far larger than what may wait for a peer (long lists): a watcher
// that reads keeps up with every burst and ends with the newest, one that
// reads nothing goes at its deadline, not at once.
TEST_F(InstanceServerFixture, AStatusLargerThanTheBacklogKeepsReadersAndEndsOnlyWhoDoesNotRead) {
    statusPadding = std::string(700 * 1024, 'x');
    startServer();
    auto reader = connect();
    auto sleeper = connect();
    sendAll(reader.get(), requestFrame(InstanceRequest::watchStatus()));
    sendAll(sleeper.get(), requestFrame(InstanceRequest::watchStatus()));
    FrameReader frames(InstanceProtocol::maximumReplySize);
    ASSERT_TRUE(readReplyWhilePumping(reader.get(), frames).has_value());

    for (int burst = 1; burst <= 5; ++burst) {
        currentStatus["burst"] = burst;
        statusChanged.emit();
        loop.poll().runOnce(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server->connectionCount(), 2u);
    int lines = 0;
    std::optional<nlohmann::json> last;
    while (!last || (*last)["status"]["burst"] != 5) {
        last = readReplyWhilePumping(reader.get(), frames);
        ASSERT_TRUE(last.has_value());
        ASSERT_LE(++lines, 5);
    }
    EXPECT_EQ(server->connectionCount(), 2u);
    EXPECT_EQ(log->count("Closed"), 0u) << ::testing::PrintToString(log->lines());

    loop.fireTimers();
    EXPECT_EQ(server->connectionCount(), 1u);
    EXPECT_EQ(log->count("Closed instance connection that does not read its replies"), 1u);
    currentStatus["burst"] = 6;
    statusChanged.emit();
    auto after = readReplyWhilePumping(reader.get(), frames);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ((*after)["status"]["burst"], 6);
}

// Two processes that found different folders (one without a runtime
// folder) meet on the display's address: the second cannot claim, and
// reaches the first through it.
TEST_F(InstanceServerFixture, TwoFoldersOfOneDisplayMakeOneInstance) {
    auto const address = "leafshade-test/" + std::to_string(::getpid()) + "/x11::99";
    location.displayAddresses = {address};
    startServer();
    TempDir otherRuntime;
    auto other = locateInstance(otherRuntime.path().c_str(), ::geteuid()).value();
    other.displayAddresses = {address};
    EXPECT_TRUE(std::holds_alternative<InstanceBusy>(claimInstance(other).value()));
    EXPECT_FALSE(isInstanceLockHeld(other));
    EXPECT_TRUE(isInstanceRunning(other, ::geteuid()));
    EXPECT_TRUE(std::holds_alternative<InstanceNotListening>(connectToInstance(other, ::geteuid()).value()));
    auto reached = connectToDisplayInstance(other, ::geteuid());
    ASSERT_TRUE(reached && std::holds_alternative<UniqueFd>(reached.value()));
    sendAll(std::get<UniqueFd>(reached.value()).get(), requestFrame(InstanceRequest::openURLs({"a:other"})));
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));

    // Gone, it frees the address with its lock.
    server.reset();
    EXPECT_FALSE(isInstanceRunning(other, ::geteuid()));
    EXPECT_TRUE(std::holds_alternative<InstanceListener>(claimInstance(other).value()));
}

// An instance that stopped accepting (stopped, or hung) fills its queue; the
// client then gives up at its timeout instead of blocking in connect().
TEST_F(InstanceServerFixture, TheClientGivesUpOnAFullQueueAtItsTimeout) {
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", location.socketPath.c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<UniqueFd> queued;
    while (queued.size() < 64) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            break;
        queued.push_back(std::move(fd));
    }
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";

    auto started = std::chrono::steady_clock::now();
    auto connected = connectToInstance(location, ::geteuid(), std::chrono::milliseconds(300));
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(connected.isError());
    EXPECT_THAT(connected.error().message(), ::testing::HasSubstr("not answering"));
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // Far from the minute a blocking connect() was seen to hang.
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST_F(InstanceServerFixture, TheClientRefusesAnInstanceOfAnotherUser) {
    startServer();
    auto connected = connectToInstance(location, ::geteuid() + 1);
    ASSERT_TRUE(connected.isError());
    EXPECT_NE(connected.error().message().find("served by another user"), std::string::npos);
}

// A real second account: a child that drops to "nobody" connects and asks for
// a command. The folder is opened up for it, so only the credentials check
// stands in the way.
TEST_F(InstanceServerFixture, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    auto* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    startServer();
    ::chmod(runtime.path().c_str(), 0755);
    ::chmod(location.directory.c_str(), 0755);
    ::chmod(location.socketPath.c_str(), 0777);

    auto frame = requestFrame(InstanceRequest::openURLs({"ririvazuvire://on"}));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", location.socketPath.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char byte;
        // The server hangs up without a reply (a reset, as the request
        // was never read).
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 5);
    }
    auto expected = "Refused instance connection from user " + std::to_string(nobody->pw_uid);
    ASSERT_TRUE(pumpUntil([&] { return log->count(expected) == 1; }));
    int status = 0;
    ASSERT_EQ(waitForChild(child, &status), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_THAT(opened, IsEmpty());
    EXPECT_EQ(server->connectionCount(), 0u);
}

// Several processes race for the lock; exactly one becomes the instance, and
// a process that ends without cleaning up leaves nothing in the way.
TEST_F(InstanceServerFixture, ExactlyOneOfManyStartingProcessesWins) {
    int go[2], results[2], release[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(release), 0);
    constexpr int processes = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte;
            ::close(go[1]);
            ::close(release[1]);
            [[maybe_unused]] auto started = ::read(go[0], &byte, 1);
            auto claimed = claimInstance(location);
            char outcome = claimed.isError()                                           ? 'E'
                           : std::holds_alternative<InstanceListener>(claimed.value()) ? 'W'
                                                                                       : 'L';
            [[maybe_unused]] auto told = ::write(results[1], &outcome, 1);
            if (outcome == 'W') [[maybe_unused]]
                auto released = ::read(release[0], &byte, 1);
            // No destructors: the winner leaves its socket file behind.
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(release[0]);
    ::close(results[1]);
    ::close(go[1]); // every child starts at once
    std::string outcomes;
    char byte;
    while (outcomes.size() < processes && ::read(results[0], &byte, 1) == 1)
        outcomes.push_back(byte);
    ::close(release[1]);
    for (auto child : children)
        waitForChild(child, nullptr);
    ::close(results[0]);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'W'), 1) << outcomes;
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'L'), processes - 1) << outcomes;

    EXPECT_EQ(::access(location.socketPath.c_str(), F_OK), 0);
    EXPECT_FALSE(isInstanceLockHeld(location));
    startServer();
    auto client = connect();
    sendAll(client.get(), requestFrame(InstanceRequest::openURLs({"a:1"})));
    ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1; }));
}

} // namespace

// A status watch ends when the instance closes between replies: that is a
// value for the caller, while a close in the middle of a reply, or a reply
// that cannot be read, is a failure.
TEST(InstanceReplies, ACleanCloseBetweenRepliesIsNoFailureButOneMidReplyIs) {
    auto const reply = InstanceProtocol::frame(InstanceProtocol::encode({{"ok", true}}));
    struct Case {
        const char* name;
        std::string sent;
        // The replies read before the end.
        int replies;
        // The end: empty for a clean close, else the failure's message.
        std::string failure;
    };
    const Case cases[] = {
        {"two replies, then a close", reply + reply, 2, ""},
        {"a close half-way through a reply", reply + reply.substr(0, 6), 1,
         "the connection closed before a reply came; the request may or may not have been applied"},
        {"a reply that is no object", InstanceProtocol::frame("[1]"), 0, "the reply is not readable"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        UniqueFd near(pair[0]);
        UniqueFd far(pair[1]);
        ASSERT_EQ(::send(far.get(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.sent.size()));
        far.reset();
        FrameReader reader(InstanceProtocol::maximumReplySize);
        int replies = 0;
        while (true) {
            auto received = receiveReply(near.get(), reader, std::chrono::seconds(5));
            if (received.isError()) {
                EXPECT_EQ(received.error().message(), c.failure);
                break;
            }
            if (!received.value()) {
                EXPECT_EQ(c.failure, "");
                break;
            }
            EXPECT_EQ(received.value()->value("ok", false), true);
            ++replies;
        }
        EXPECT_EQ(replies, c.replies);
    }
}
