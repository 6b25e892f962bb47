#pragma once

#include "Support/Signal.h"
#include "Support/Subscription.h"

#include <array>
#include <functional>

namespace leafshade {

// Happenings of the machine that change what the local wall clock says.
enum class SystemEvent {
    // The machine woke from sleep.
    didWake,
    // Someone set the system clock (by hand, NTP stepping it, ...).
    clockDidChange,
    // The host time zone changed.
    timeZoneDidChange,
    // A new local calendar day began.
    dayDidChange,
};

// Where the platform reports system events. Handlers run on the main thread;
// the event carries no details.
class SystemEvents {
public:
    virtual ~SystemEvents() = default;
    virtual Subscription subscribe(SystemEvent, std::function<void()> handler) = 0;
};

// A SystemEvents that platform sources (and tests) feed by calling post().
class SystemEventHub final : public SystemEvents {
public:
    Subscription subscribe(SystemEvent event, std::function<void()> handler) override {
        return signal(event).connect(std::move(handler));
    }
    void post(SystemEvent event) { signal(event).emit(); }

private:
    const Signal<>& signal(SystemEvent event) const { return m_signals[static_cast<size_t>(event)]; }

    std::array<Signal<>, 4> m_signals;
};

} // namespace leafshade
