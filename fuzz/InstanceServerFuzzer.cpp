// Feeds arbitrary bytes to the running instance's server over a real
// connection, as another process of the user could: the framing, the
// request parser and the answers, then the connection's end. Checks what
// must hold for every input: each reply is a JSON object saying whether it
// succeeded, no request is answered twice, and the server lets go of the
// connection once the peer has finished and read everything.

#include "Instance/InstancePaths.h"
#include "Instance/InstanceServer.h"
#include "Instance/InstanceSocket.h"
#include "Support/AppLog.h"
#include "Support/Signal.h"
#include "support/PollEventLoop.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace leafshade;

namespace {

class QuietLog final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

struct Instance {
    PollEventLoop loop;
    InstanceLocation location;
    Signal<> statusChanged;
    int changes = 0;
    std::unique_ptr<InstanceServer> server;

    Instance() {
        AppLog::setSink(std::make_shared<QuietLog>());
        char folder[] = "/tmp/leafshade-fuzz.XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        location = locateInstance(folder, ::geteuid()).value();
        auto claimed = claimInstance(location);
        if (!claimed || !std::holds_alternative<InstanceListener>(claimed.value()))
            std::abort();
        InstanceHandlers handlers{
            .openURLs = [this](const std::vector<std::string>&) { ++changes; },
            .openPanel = [] {},
            .status = [this] { return nlohmann::json{{"changes", changes}}; },
            .commands = std::make_shared<const InstanceCommandTable>(InstanceCommandTable{
                {"echo",
                 [](const nlohmann::json& arguments) {
                     return InstanceCommandResult::success({{"arguments", arguments}});
                 }},
                {"refuse", [](const nlohmann::json&) { return InstanceCommandResult::badInput("no"); }},
                {"change",
                 [this](const nlohmann::json&) {
                     ++changes;
                     statusChanged.emit();
                     return InstanceCommandResult::success();
                 }},
            }),
            .saveChanges = []() -> ErrorOr<void> { return {}; },
            .onStatusChange =
                [this](const std::function<void()>& handler) {
                    std::vector<Subscription> tokens;
                    tokens.push_back(statusChanged.connect(handler));
                    return tokens;
                },
        };
        server = std::make_unique<InstanceServer>(std::move(std::get<InstanceListener>(claimed.value())),
                                                  loop, std::move(handlers),
                                                  InstanceServer::Options{.allowedUid = ::geteuid()});
    }
};

// Counts the complete frames in `bytes`, as the server would cut them.
size_t completeFrames(const uint8_t* data, size_t size) {
    FrameReader reader;
    reader.append(reinterpret_cast<const char*>(data), size);
    size_t frames = 0;
    while (reader.next().status == FrameReader::Status::frame)
        ++frames;
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instance instance;
    auto connected = connectToInstance(instance.location, ::geteuid());
    if (!connected || !std::holds_alternative<UniqueFd>(connected.value()))
        std::abort();
    auto client = std::move(std::get<UniqueFd>(connected.value()));
    int const fd = client.get();

    size_t sent = 0;
    bool finished = false;
    bool closed = false;
    FrameReader replies(InstanceProtocol::maximumReplySize);
    size_t replyCount = 0;
    size_t statusPushes = 0;
    for (int turn = 0; turn < 20000 && !closed; ++turn) {
        if (sent < size) {
            auto written = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written > 0)
                sent += static_cast<size_t>(written);
            else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                sent = size; // the server closed on a bad frame
        }
        if (sent == size && !finished) {
            ::shutdown(fd, SHUT_WR);
            finished = true;
        }
        instance.loop.runOnce(std::chrono::milliseconds(finished ? 1 : 0));
        char buffer[65536];
        while (true) {
            auto received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (received > 0) {
                replies.append(buffer, static_cast<size_t>(received));
                continue;
            }
            if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closed = true;
            break;
        }
        while (true) {
            auto frame = replies.next();
            if (frame.status == FrameReader::Status::invalidLength)
                std::abort();
            if (frame.status != FrameReader::Status::frame)
                break;
            auto reply = nlohmann::json::parse(frame.payload, nullptr, false);
            if (reply.is_discarded() || !reply.is_object() || !reply.contains("ok") ||
                !reply["ok"].is_boolean())
                std::abort();
            // A watcher hears pushes besides its replies; they carry a status.
            if (reply.contains("status") && reply["status"].contains("changes"))
                ++statusPushes;
            ++replyCount;
        }
    }
    // The server must let go once the peer has finished and read it all.
    if (!closed)
        std::abort();
    if (replyCount > completeFrames(data, size) + statusPushes)
        std::abort();
    client = UniqueFd();
    for (int turn = 0; turn < 100 && instance.server->connectionCount() > 0; ++turn)
        instance.loop.runOnce(std::chrono::milliseconds(1));
    if (instance.server->connectionCount() != 0)
        std::abort();
    return 0;
}
