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

enum class DaysWanted { no, yes };

// Where the platform reports system events. Handlers run on the main thread;
// the event carries no details.
class SystemEvents {
public:
    virtual ~SystemEvents() = default;
    virtual Subscription subscribe(SystemEvent, std::function<void()> handler) = 0;
    // Whether anyone needs dayDidChange now. Finding the next local midnight
    // takes a calendar, and with it ICU's zone and calendar data; a program
    // whose schedule is off leaves them unloaded.
    virtual void setDaysWanted(DaysWanted) = 0;
};

// A SystemEvents that platform sources (and tests) feed by calling post().
class SystemEventHub final : public SystemEvents {
public:
    Subscription subscribe(SystemEvent event, std::function<void()> handler) override {
        return signal(event).connect(std::move(handler));
    }
    void setDaysWanted(DaysWanted wanted) override {
        if (wanted == m_daysWanted)
            return;
        m_daysWanted = wanted;
        if (m_onDaysWanted)
            m_onDaysWanted(wanted);
    }
    void post(SystemEvent event) { signal(event).emit(); }

    DaysWanted daysWanted() const { return m_daysWanted; }
    // The source of dayDidChange follows the answer.
    void onDaysWanted(std::function<void(DaysWanted)> handler) { m_onDaysWanted = std::move(handler); }

private:
    const Signal<>& signal(SystemEvent event) const { return m_signals[static_cast<size_t>(event)]; }

    std::array<Signal<>, 4> m_signals;
    DaysWanted m_daysWanted = DaysWanted::no;
    std::function<void(DaysWanted)> m_onDaysWanted;
};

} // namespace leafshade
