#include "ScheduleSources/TimerFdWallClockTimer.h"

#include <utility>

namespace leafshade {

void TimerFdWallClockTimer::arm(Instant deadline, std::function<void()> handler) {
    m_handler = std::move(handler);
    // Re-arming also clears an expiration the loop has not read yet, so a
    // replaced deadline can never fire the new handler early.
    m_timer.arm(deadline, CancelOnClockSet::no);
}

void TimerFdWallClockTimer::cancel() {
    m_handler = nullptr;
    m_timer.disarm();
}

void TimerFdWallClockTimer::onReadable() {
    if (m_timer.read() != TimerFdReading::expired)
        return;
    // One shot: the handler may arm the timer again.
    if (auto handler = std::exchange(m_handler, nullptr))
        handler();
}

} // namespace leafshade
