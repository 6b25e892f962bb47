#pragma once

#include "EventLoop/EventLoop.h"

namespace leafshade {

// The EventLoop of the running application: Qt's main loop. Tasks are queued
// calls, watches are socket notifiers and timers single-shot QTimers. Objects
// are deleted later, never inside their own signal, so a callback may drop its
// own token.
class QtEventLoop final : public EventLoop {
public:
    void post(std::function<void()> task) override;
    Subscription watchReadable(int fd, std::function<void()> onReadable) override;
    Subscription watchWritable(int fd, std::function<void()> onWritable) override;
    Subscription startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) override;
};

} // namespace leafshade
