#include "Automation/ScheduleController.h"

#include "Automation/Calendar.h"
#include "Automation/ScheduleEvaluator.h"

namespace leafshade {

std::shared_ptr<ScheduleController> ScheduleController::create(std::weak_ptr<AppState> appState,
                                                               Services services) {
    std::shared_ptr<ScheduleController> controller(new ScheduleController(std::move(appState), services));
    // Subscriptions need weak references to the finished shared object.
    controller->subscribe();
    return controller;
}

ScheduleController::ScheduleController(std::weak_ptr<AppState> appState, Services services)
    : m_appState(std::move(appState))
    , m_services(services) {}

void ScheduleController::subscribe() {
    auto state = m_appState.lock();
    if (!state)
        return;
    std::weak_ptr<ScheduleController> weakSelf = weak_from_this();
    auto recomputeIfAlive = [weakSelf] {
        if (auto self = weakSelf.lock())
            self->recompute();
    };

    // The first delivery happens inside subscribe() and performs the first
    // evaluation, so the gate is right before construction returns.
    m_observations.push_back(
        state->scheduleConfiguration().subscribe([weakSelf](const ScheduleConfiguration& configuration) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (self->m_lastConfiguration == configuration)
                return;
            self->m_lastConfiguration = configuration;
            // recompute() reads the state, which already holds this value.
            self->recompute();
        }));
    for (auto event : {SystemEvent::didWake, SystemEvent::clockDidChange, SystemEvent::timeZoneDidChange,
                       SystemEvent::dayDidChange}) {
        m_observations.push_back(m_services.systemEvents.subscribe(event, recomputeIfAlive));
    }
}

void ScheduleController::recompute() {
    m_services.timer.cancel();
    auto state = m_appState.lock();
    if (!state)
        return;

    // A schedule that is off needs no calendar: making one loads ICU's zone
    // and calendar data, which then stay resident.
    if (!ScheduleEvaluator::isInEffect(*state->scheduleConfiguration())) {
        m_services.systemEvents.setDaysWanted(DaysWanted::no);
        state->isScheduleActive().set(true);
        return;
    }
    m_services.systemEvents.setDaysWanted(DaysWanted::yes);
    // One instant for both questions, so the gate and the timer agree.
    auto const now = m_services.clock.now();
    state->isScheduleActive().set(
        ScheduleEvaluator::permitsVisibility(now, *state->scheduleConfiguration(), Calendar::current()));
    // Read again: a subscriber of the gate may have changed the schedule.
    auto const next =
        ScheduleEvaluator::nextTransition(now, *state->scheduleConfiguration(), Calendar::current());
    if (!next)
        return;
    std::weak_ptr<ScheduleController> weakSelf = weak_from_this();
    m_services.timer.arm(*next, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->timerFired();
    });
}

void ScheduleController::timerFired() {
    // Evaluate in a later turn of the main queue than the firing, at whatever
    // the time is by then.
    std::weak_ptr<ScheduleController> weakSelf = weak_from_this();
    m_services.mainQueue.post([weakSelf] {
        if (auto self = weakSelf.lock())
            self->recompute();
    });
}

} // namespace leafshade
