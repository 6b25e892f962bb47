#pragma once

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

namespace leafshade::testing {

// waitpid() with a deadline. A child that is still running when it passes is
// reported as a failure and killed, so a test whose child hangs fails with a
// message instead of holding up the whole run until ctest's timeout. With
// pid -1 (any child) there is no one to kill: it fails and returns -1.
inline pid_t waitForChild(pid_t pid, int* status,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    int ignored = 0;
    int* into = status ? status : &ignored;
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pid_t const ended = ::waitpid(pid, into, WNOHANG);
        if (ended != 0)
            return ended;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "child " << pid << " still running after " << limit.count() << " ms";
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGKILL);
    return ::waitpid(pid, into, 0);
}

} // namespace leafshade::testing
