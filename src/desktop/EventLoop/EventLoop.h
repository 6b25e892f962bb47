#pragma once

#include "Platform/MainQueue.h"
#include "Support/Subscription.h"

#include <chrono>
#include <functional>

namespace leafshade {

// The main loop as every part of the program sees it: post a task for a later
// turn, hear when a file descriptor has data, be called back once after a
// delay. Every source of events (the X connection, the instance socket, the
// schedule's timers, signals) registers here, so the program has one loop
// and tests can drive the same code with their own.
//
// watchReadable() and startTimer() return a token; dropping it stops the
// watch or cancels the timer. A callback may drop its own token (or any
// other) while it runs.
class EventLoop : public MainQueue {
public:
    // Level-triggered: called again on the next turn while data is pending.
    virtual Subscription watchReadable(int fd, std::function<void()> onReadable) = 0;
    // Level-triggered too: called on each turn while the descriptor can take
    // more bytes. For output that had to wait; drop the watch once it is out.
    virtual Subscription watchWritable(int fd, std::function<void()> onWritable) = 0;
    // Runs once, on a later turn of the loop, no sooner than after `delay`.
    virtual Subscription startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
};

} // namespace leafshade
