#include "App/AppDelegate.h"

#include "Automation/ScheduleController.h"

namespace leafshade {

AppDelegate::AppDelegate(AppServices services)
    // 1. The state over the user's preferences; it loads every setting now.
    : m_appState(std::make_shared<AppState>(services.preferences)) {
    // 2. Overlay controller: subscribes and shows the overlay if it should.
    // 3. Exclusion controller: reports the frontmost application at once.
    // 4. Hot-key controller: registers the stored shortcut.
    // 5. Schedule controller: evaluates the schedule and arms its timer.
    m_scheduleController = ScheduleController::create(m_appState, {.clock = services.clock,
                                                                   .mainQueue = services.mainQueue,
                                                                   .timer = services.scheduleTimer,
                                                                   .systemEvents = services.systemEvents});
}

AppDelegate::~AppDelegate() {
    // Fields go in declaration order: the state first. Controllers hold it
    // weakly and their callbacks do nothing once it is gone.
    m_appState.reset();
}

} // namespace leafshade
