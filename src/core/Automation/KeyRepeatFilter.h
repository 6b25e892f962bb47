#pragma once

#include <chrono>

namespace leafshade {

// Tells the press of a global shortcut from the repeats a desktop sends while
// the chord is held (KWin sends them as further presses, and so do portals
// as further activations), and is told when the chord is let go. A press
// while held, soon after the last one, is a repeat; the time limit keeps the
// shortcut working should a release never come.
class KeyRepeatFilter {
public:
    using Clock = std::chrono::steady_clock;
    // Longer than any keyboard's repeat interval; a repeat comes sooner.
    static constexpr std::chrono::milliseconds repeatLimit{1000};

    // Whether this press is one to act on.
    bool press(Clock::time_point now = Clock::now()) {
        bool const isRepeat = m_isHeld && now - m_lastPress < repeatLimit;
        m_isHeld = true;
        m_lastPress = now;
        return !isRepeat;
    }
    void release() { m_isHeld = false; }

private:
    bool m_isHeld{false};
    Clock::time_point m_lastPress;
};

} // namespace leafshade
