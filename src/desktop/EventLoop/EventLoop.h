#pragma once

#include "Support/Subscription.h"

#include <chrono>
#include <functional>

namespace leafshade {

// The little a socket server needs from the main loop: to hear when a file
// descriptor has data and to be called back once after a delay. The desktop
// application backs it with its own loop (socket notifiers and single-shot
// timers); tests and headless tools use PollEventLoop.
//
// Both return a token; dropping it stops the watch or cancels the timer. A
// callback may drop its own token (or any other) while it runs.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Level-triggered: called again on the next turn while data is pending.
    virtual Subscription watchReadable(int fd, std::function<void()> onReadable) = 0;
    // Runs once, on a later turn of the loop, no sooner than after `delay`.
    virtual Subscription startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
};

} // namespace leafshade
