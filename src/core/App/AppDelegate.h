#pragma once

#include "App/AppState.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/PreferencesStore.h"
#include "Platform/SystemEvents.h"
#include "Platform/WallClockTimer.h"

#include <memory>

namespace leafshade {

class ScheduleController;

// What the platform hands to the composition root. Every service is an
// interface, so the whole start-up runs with fakes in tests.
struct AppServices {
    PreferencesStore& preferences;
    const Clock& clock;
    MainQueue& mainQueue;
    // The schedule's one-shot timer at its next transition.
    WallClockTimer& scheduleTimer;
    SystemEvents& systemEvents;
};

// The composition root: builds the state and the controllers, in this order,
// and owns them until the process ends. There is no later launch stage and no
// shutdown work; when the constructor returns everything is live.
class AppDelegate {
public:
    explicit AppDelegate(AppServices services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    AppState& appState() { return *m_appState; }
    const AppState& appState() const { return *m_appState; }

private:
    // Controllers hold the state weakly, so it is shared with them as a
    // shared_ptr they never lock for long.
    std::shared_ptr<AppState> m_appState;
    // Start-up order after the state: overlay controller, exclusion
    // controller, hot-key controller, schedule controller.
    std::shared_ptr<ScheduleController> m_scheduleController;
};

} // namespace leafshade
