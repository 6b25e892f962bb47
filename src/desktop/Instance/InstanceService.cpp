/*
 * Runs the requests given at start through the same handlers the server then takes over, so a
 * command given at start and one sent over the socket are answered alike.
 */
#include "Instance/InstanceService.h"

#include "Instance/DetachedInstance.h"
#include "Support/AppLog.h"

#include <unistd.h>
#include <utility>

namespace leafshade {

InstanceService::InstanceService(StartInstance instance, AppCore& core, EventLoop& loop,
                                 InstanceApplicationHooks hooks) {
    auto handlers = makeInstanceHandlers(core, std::move(hooks));
    for (auto const& request : instance.pendingRequests) {
        auto answer = answerRequest(handlers, request);
        if (!answer.value("ok", false))
            AppLog::lifecycle().error("Command at start refused: " + answer.value("error", std::string()));
    }
    m_server.emplace(std::move(instance.listener), loop, std::move(handlers),
                     InstanceServer::Options{.allowedUid = ::geteuid()});
    // Last, so the starting command is let go only once those requests are answered and the server
    // exists.
    if (instance.isDetached)
        finishDetachedStart();
}

} // namespace leafshade
