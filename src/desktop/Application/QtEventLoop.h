#pragma once

#include "EventLoop/EventLoop.h"

namespace leafshade {

// The EventLoop of the running application: socket notifiers and single-shot
// timers on Qt's main loop. Objects are deleted later, never inside their own
// signal, so a callback may drop its own token.
class QtEventLoop final : public EventLoop {
public:
    Subscription watchReadable(int fd, std::function<void()> onReadable) override;
    Subscription startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) override;
};

} // namespace leafshade
