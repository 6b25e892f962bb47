#pragma once

#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/SystemEvents.h"
#include "Platform/WallClockTimer.h"
#include "State/AppState.h"

#include <memory>
#include <optional>
#include <vector>

namespace leafshade {

// Keeps the schedule gate, AppState::isScheduleActive, up to date. It
// re-evaluates when the schedule changes, when the machine wakes, when the
// clock, the time zone or the calendar day changes, and at the next instant
// the schedule's answer changes, for which it keeps one wall-clock timer.
//
// Main thread only. The controller holds the state weakly; every handler and
// queued task holds the controller weakly and does nothing once it is gone.
class ScheduleController : public std::enable_shared_from_this<ScheduleController> {
public:
    struct Services {
        const Clock& clock;
        MainQueue& mainQueue;
        WallClockTimer& timer;
        SystemEvents& systemEvents;
    };

    // Subscribes and evaluates at once: when this returns, isScheduleActive
    // is correct and the timer is armed for the next transition, if any.
    static std::shared_ptr<ScheduleController> create(std::weak_ptr<AppState>, Services);

    ScheduleController(const ScheduleController&) = delete;
    ScheduleController& operator=(const ScheduleController&) = delete;

private:
    ScheduleController(std::weak_ptr<AppState>, Services);
    void subscribe();
    void recompute();
    void timerFired();

    std::weak_ptr<AppState> m_appState;
    Services m_services;
    // The configuration that last caused a re-evaluation: a repeated
    // assignment of an equal schedule changes nothing and is dropped.
    std::optional<ScheduleConfiguration> m_lastConfiguration;
    std::vector<Subscription> m_observations;
};

} // namespace leafshade
