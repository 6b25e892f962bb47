#include "EventLoop/SourceFailure.h"

#include "Support/AppLog.h"

#include <mutex>
#include <set>
#include <string>

namespace leafshade {

void reportFailedSource(std::string_view feature, const Error& error) {
    // A source that fails once usually fails on every call (re-arming a
    // timer, say); the log says it once.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::scoped_lock lock(mutex);
        if (!reported.emplace(feature).second)
            return;
    }
    AppLog::lifecycle().error(std::string(feature) + ": " + error.message());
}

} // namespace leafshade
