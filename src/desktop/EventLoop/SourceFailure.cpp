#include "EventLoop/SourceFailure.h"

#include "Support/AppLog.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace leafshade {

void reportFailedSource(std::string_view feature, std::string_view what, int error) {
    // A source that fails once usually fails on every call (re-arming a
    // timer, say); the log says it once.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::scoped_lock lock(mutex);
        if (!reported.emplace(feature).second)
            return;
    }
    std::string message = std::string(feature) + ": " + std::string(what);
    if (error != 0)
        message += std::string(": ") + std::strerror(error);
    AppLog::lifecycle().error(message);
}

} // namespace leafshade
