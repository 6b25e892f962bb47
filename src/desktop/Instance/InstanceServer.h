#pragma once

#include "EventLoop/EventLoop.h"
#include "Instance/InstanceProtocol.h"
#include "Instance/InstanceSocket.h"
#include "State/HotKeyBinding.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sys/types.h>

namespace leafshade {

class AppDelegate;

// What the instance does with requests from other `leafshade` processes.
struct InstanceHandlers {
    std::function<void(const std::vector<std::string>& urls)> openURLs;
    std::function<void()> openPanel;
    std::function<nlohmann::json()> status;
    // Asks for the global shortcut and answers {"hotKeyBinding", "hotKeyError"}
    // as they stand once the request is answered.
    std::function<nlohmann::json(HotKeyBinding)> setHotKeyBinding = {};
};

// Applies URLs through the delegate, reports its state and its overlay, and
// opens the panel through `openPanel` when there is one. The server using them
// must not outlive the delegate.
InstanceHandlers makeInstanceHandlers(AppDelegate& delegate, std::function<void()> openPanel = {});

// Serves the user's other `leafshade` processes on the main thread. Every
// socket is non-blocking and each connection keeps its own buffer, so a slow
// or silent peer never holds up the loop or anyone else; a peer that sends
// nothing for `readDeadline` is disconnected. Only processes of `allowedUid`
// are served. Requests of one connection are handled in the order sent.
class InstanceServer {
public:
    struct Options {
        std::chrono::milliseconds readDeadline{5000};
        uid_t allowedUid;
        // More would only come from a runaway script; refusing them keeps the
        // instance's descriptors and memory bounded.
        size_t maximumConnections = 64;
    };

    InstanceServer(InstanceListener listener, EventLoop& loop, InstanceHandlers handlers, Options options);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    size_t connectionCount() const { return m_connections.size(); }

private:
    struct Connection;

    void acceptPending();
    void readFrom(uint64_t id);
    void handle(Connection& connection, const std::string& payload);
    bool reply(Connection& connection, const nlohmann::json& message);
    void armDeadline(Connection& connection);
    void close(uint64_t id);

    InstanceListener m_listener;
    EventLoop& m_loop;
    InstanceHandlers m_handlers;
    Options m_options;
    Subscription m_acceptWatch;
    Subscription m_acceptRetry;
    uint64_t m_nextId = 1;
    std::map<uint64_t, std::unique_ptr<Connection>> m_connections;
};

} // namespace leafshade
