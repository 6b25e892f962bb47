#pragma once

#include "EventLoop/FdEventSource.h"
#include "Platform/WallClockTimer.h"
#include "ScheduleSources/TimerFd.h"

#include <functional>

namespace leafshade {

// The schedule's one-shot timer: a CLOCK_REALTIME timerfd armed at an
// absolute instant. It fires on time after a suspend (the kernel expires it
// on resume) and after the clock is set (absolute realtime timers follow the
// clock), and it never wakes the process before its deadline.
class TimerFdWallClockTimer final : public WallClockTimer, public FdEventSource {
public:
    void arm(Instant deadline, std::function<void()> handler) override;
    void cancel() override;

    int fd() const override { return m_timer.fd(); }
    void onReadable() override;

private:
    TimerFd m_timer{"The schedule's timer"};
    std::function<void()> m_handler;
};

} // namespace leafshade
