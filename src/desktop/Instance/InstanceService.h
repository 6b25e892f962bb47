#pragma once

#include "CommandLine/CommandLine.h"
#include "EventLoop/EventLoop.h"
#include "Instance/InstanceServer.h"

#include <optional>

namespace leafshade {

class AppCore;

// This process as the user's one instance, once its start-up is complete:
// it carries out the requests it was started with (a refused one is
// logged), then serves the user's other `leafshade` processes on the
// claimed socket, and a detached instance lets go of the command that
// started it. Must not outlive the core.
class InstanceService {
public:
    InstanceService(StartInstance instance, AppCore& core, EventLoop& loop, InstanceApplicationHooks hooks);
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

    // Closes the socket and removes its file. Every way out calls it, exit()
    // included, so it must be safe to call again.
    void stop() { m_server.reset(); }

private:
    std::optional<InstanceServer> m_server;
};

} // namespace leafshade
