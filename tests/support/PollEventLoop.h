#pragma once

#include "EventLoop/EventLoop.h"
#include "EventLoop/FdEventSource.h"

#include <chrono>
#include <map>
#include <memory>
#include <poll.h>
#include <span>
#include <vector>

namespace leafshade {

// An EventLoop over poll(2) and the monotonic clock, for tests and for the
// display-less test host.
class PollEventLoop final : public EventLoop {
public:
    PollEventLoop() = default;
    PollEventLoop(const PollEventLoop&) = delete;
    PollEventLoop& operator=(const PollEventLoop&) = delete;

    void post(std::function<void()> task) override;
    Subscription watchReadable(int fd, std::function<void()> onReadable) override;
    Subscription watchWritable(int fd, std::function<void()> onWritable) override;
    Subscription startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) override;

    // One turn: waits for the first readable watch or due timer, but no longer
    // than `maximumWait`, and runs what is ready. Returns false when there was
    // nothing at all to wait for.
    bool runOnce(std::chrono::milliseconds maximumWait);
    // Turns until quit() is called from a callback.
    void run();
    void quit() { m_quit = true; }

private:
    using Callback = std::shared_ptr<std::function<void()>>;
    struct Watch {
        int fd;
        Callback callback;
        short events = POLLIN;
    };
    struct Timer {
        std::chrono::steady_clock::time_point due;
        Callback callback;
    };

    // Shared with the tokens, so a token that outlives the loop does nothing.
    struct Registry {
        uint64_t nextId = 1;
        std::map<uint64_t, Watch> watches;
        std::map<uint64_t, Timer> timers;
        std::vector<std::function<void()>> tasks;
    };
    std::shared_ptr<Registry> m_registry = std::make_shared<Registry>();
    bool m_quit = false;
};

// Waits up to `timeout` for any of `sources` to become readable, then lets
// every readable one handle its input. Returns how many did.
int dispatchReadySources(std::span<FdEventSource* const> sources, std::chrono::milliseconds timeout);

} // namespace leafshade
