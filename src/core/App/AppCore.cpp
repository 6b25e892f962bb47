#include "App/AppCore.h"

#include "Automation/HotKeyController.h"
#include "Automation/ScheduleController.h"
#include "Exclusions/ExclusionController.h"
#include "Overlay/OverlayController.h"

namespace leafshade {

AppCore::AppCore(AppServices services)
    // 1. The state over the user's preferences; it loads every setting now.
    : m_clock(services.clock)
    , m_workspace(services.workspace)
    , m_hotKeys(services.hotKeys)
    , m_appState(std::make_shared<AppState>(services.preferences)) {
    // The connected monitors, for the choice of monitors, kept current
    // before anyone else hears of a change.
    auto& screens = services.screens;
    auto noteScreens = [&screens, weak = std::weak_ptr<AppState>(m_appState)] {
        auto state = weak.lock();
        if (!state)
            return;
        std::vector<DisplayIdentity> displays;
        for (auto const& screen : screens.screens())
            displays.push_back(displayIdentity(screen));
        state->setConnectedDisplays(std::move(displays));
    };
    noteScreens();
    m_screensObservation = screens.onScreenParametersChange(noteScreens);
    // 2. Overlay controller: subscribes, and shows the overlay in the first
    //    turn of the main loop if it should.
    m_overlayController = OverlayController::create(*m_appState, services.screens, services.overlayHost,
                                                    std::move(services.renderTile), services.mainQueue);
    // 3. Exclusion controller: reports the frontmost application at once.
    if (services.workspace)
        m_exclusionController = ExclusionController::create(m_appState, *services.workspace);
    // 4. Hot-key controller: registers the stored shortcut.
    if (services.hotKeys) {
        m_hotKeyController = HotKeyController::create(m_appState, *services.hotKeys, services.mainQueue);
    } else {
        // Nothing here registers a chord: the choice is taken as it is (the
        // status then gives the desktop's own way to bind it), so no caller
        // waits for a verdict that never comes.
        m_hotKeyRequests = m_appState->requestedHotKeyBinding().subscribe(
            [weak = std::weak_ptr<AppState>(m_appState)](const std::optional<HotKeyBinding>& requested) {
                if (auto state = weak.lock(); state && requested)
                    state->confirmHotKeyBinding(*requested);
            });
    }
    // 5. Schedule controller: evaluates the schedule and arms its timer.
    m_scheduleController = ScheduleController::create(m_appState, {.clock = services.clock,
                                                                   .mainQueue = services.mainQueue,
                                                                   .timer = services.scheduleTimer,
                                                                   .systemEvents = services.systemEvents});
}

std::optional<PauseReason> AppCore::overlayPauseReason() const {
    return m_overlayController->pauseReason();
}

OverlayStatus AppCore::overlayStatus() const {
    return {static_cast<int64_t>(m_overlayController->windowCount()), m_overlayController->pauseReason()};
}

bool AppCore::isGlobalShortcutAwaitingDesktop() const {
    return m_hotKeyController && m_hotKeyController->isAwaitingVerdict();
}

std::vector<Subscription> AppCore::onStatusChange(const std::function<void()>& handler) {
    std::vector<Subscription> tokens;
    tokens.push_back(m_appState->onChange(handler));
    tokens.push_back(m_overlayController->onRebuilt(handler));
    tokens.push_back(onServiceAvailabilityChange(handler));
    return tokens;
}

AppCore::~AppCore() = default;

Subscription AppCore::onServiceAvailabilityChange(std::function<void()> handler) {
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    auto forward = [shared] { (*shared)(); };
    auto workspace = m_workspace ? m_workspace->onAvailabilityChange(forward) : Subscription();
    auto hotKeys = m_hotKeys ? m_hotKeys->onAvailabilityChange(forward) : Subscription();
    auto both =
        std::make_shared<std::pair<Subscription, Subscription>>(std::move(workspace), std::move(hotKeys));
    return Subscription([both] {
        both->first.cancel();
        both->second.cancel();
    });
}

} // namespace leafshade
