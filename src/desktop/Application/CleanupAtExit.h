#pragma once

#include <cstdlib>
#include <functional>
#include <utility>

namespace leafshade {

// The toolkit ends the process itself, with exit(1), when its own connection
// to the display breaks; the event loop never returns then. What every way
// out must do is also run from exit() while one of these is alive.
class CleanupAtExit {
public:
    explicit CleanupAtExit(std::function<void()> cleanup) {
        static bool const isRegistered = std::atexit([] {
                                             if (s_cleanup)
                                                 std::exchange(s_cleanup, nullptr)();
                                         }) == 0;
        (void)isRegistered;
        s_cleanup = std::move(cleanup);
    }
    ~CleanupAtExit() { runNow(); }
    CleanupAtExit(const CleanupAtExit&) = delete;
    CleanupAtExit& operator=(const CleanupAtExit&) = delete;

    void runNow() {
        if (s_cleanup)
            std::exchange(s_cleanup, nullptr)();
    }

private:
    static inline std::function<void()> s_cleanup;
};

} // namespace leafshade
