#pragma once

#include "Platform/Clock.h"
#include "Platform/HotKeyService.h"
#include "Platform/MainQueue.h"
#include "Platform/OverlayPlatform.h"
#include "Platform/OverlayStatusProvider.h"
#include "Platform/PreferencesStore.h"
#include "Platform/SystemEvents.h"
#include "Platform/WallClockTimer.h"
#include "Platform/Workspace.h"
#include "State/AppState.h"

#include <memory>
#include <string>
#include <vector>

namespace leafshade {

class HotKeyController;
class ScheduleController;

// What the platform hands to the core. Every service is an
// interface, so the whole start-up runs with fakes in tests.
struct AppServices {
    PreferencesStore& preferences;
    // The overlay: the connected screens, the window system's surfaces and
    // the tile renderer.
    ScreenService& screens;
    OverlayHost& overlayHost;
    TileRenderFunction renderTile;
    const Clock& clock;
    MainQueue& mainQueue;
    // The schedule's one-shot timer at its next transition.
    WallClockTimer& scheduleTimer;
    SystemEvents& systemEvents;
    // Which application is frontmost, for the exclusion gate; without one
    // (a back end that cannot tell) no application ever counts as excluded.
    Workspace* workspace = nullptr;
    // The window system's global shortcuts; without them the shortcut is
    // not offered, and a chosen one is kept without taking effect.
    HotKeyService* hotKeys = nullptr;
};

class ExclusionController;
class OverlayController;

// The program's core: builds the state and the controllers, in this order,
// and owns them until the process ends. There is no later launch stage and no
// shutdown work; when the constructor returns everything is live.
class AppCore final : public OverlayStatusProvider {
public:
    explicit AppCore(AppServices services);
    ~AppCore() override;
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    AppState& appState() { return *m_appState; }
    const AppState& appState() const { return *m_appState; }

    // The clock the schedule runs on; the status report reads it too.
    const Clock& clock() const { return m_clock; }

    // Why the overlay layer cannot show the overlay right now (no
    // compositor...), if so; for the panel and the status command, which put
    // the state's own reasons before it (pauseReasonOf()).
    std::optional<PauseReason> overlayPauseReason() const;

    // The overlay's side of `leafshade status`: windows up and the reason
    // it is held back, if it is.
    OverlayStatus overlayStatus() const override;

    // Whether the back end tells which application is in front now; without
    // that the excluded applications do not pause the overlay.
    bool followsFrontmostApplication() const {
        return m_exclusionController != nullptr && !m_workspace->unavailableReason();
    }
    // Whether the back end has working global shortcuts now; without them
    // the chosen one does not take effect.
    bool hasGlobalShortcut() const {
        return m_hotKeyController != nullptr && !m_hotKeys->unavailableReason();
    }
    // Why not, in words, where the back end's service can say (the desktop
    // lacks a piece it needs); none when it works or there is no service.
    std::optional<ServiceReason> frontmostApplicationUnavailableReason() const {
        return m_workspace ? m_workspace->unavailableReason() : std::nullopt;
    }
    // Why the full-screen pause cannot take effect here, where it cannot.
    std::optional<ServiceReason> fullScreenUnavailableReason() const {
        if (!m_workspace)
            return ServiceReason{ServiceReason::Cause::fullScreenNotReported,
                                 {words("this desktop does not tell when a window is full screen")}};
        if (auto reason = m_workspace->unavailableReason())
            return reason;
        return m_workspace->fullScreenUnavailableReason();
    }
    std::optional<ServiceReason> globalShortcutUnavailableReason() const {
        return m_hotKeys ? m_hotKeys->unavailableReason() : std::nullopt;
    }
    // Whether the chosen chord waits for the desktop to grant it.
    bool isGlobalShortcutAwaitingDesktop() const;
    // The keys the desktop gave the shortcut where it, not the chosen chord,
    // decides them (and they differ from the chord); none otherwise.
    std::optional<std::string> globalShortcutAssignedTrigger() const {
        return m_hotKeys ? m_hotKeys->assignedTrigger() : std::nullopt;
    }
    // Fires when either of the two above may have changed (a desktop piece
    // they need came or went).
    Subscription onServiceAvailabilityChange(std::function<void()> handler);
    // Calls `handler` whenever what `leafshade status` reports may have
    // changed: any change of the state, each rebuild of the overlay, and a
    // desktop service coming or going.
    std::vector<Subscription> onStatusChange(const std::function<void()>& handler);

private:
    const Clock& m_clock;
    Workspace* m_workspace;
    HotKeyService* m_hotKeys;
    // Controllers hold the state weakly, so it is shared with them as a
    // shared_ptr they never lock for long.
    std::shared_ptr<AppState> m_appState;
    Subscription m_screensObservation;
    // Requests for a shortcut where there is no hot-key service.
    Subscription m_hotKeyRequests;
    // The controllers observe the state, so they are declared after it:
    // members are destroyed in reverse order, so each controller stops
    // observing before the state goes. Start-up order after the state:
    // overlay controller, exclusion controller, hot-key controller, schedule
    // controller.
    std::shared_ptr<OverlayController> m_overlayController;
    std::shared_ptr<ExclusionController> m_exclusionController;
    std::shared_ptr<HotKeyController> m_hotKeyController;
    std::shared_ptr<ScheduleController> m_scheduleController;
};

} // namespace leafshade
