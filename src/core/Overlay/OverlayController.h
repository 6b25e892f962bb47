#pragma once

#include "Platform/MainQueue.h"
#include "Platform/OverlayPlatform.h"
#include "State/AppState.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace leafshade {

// Keeps one overlay window per screen while the overlay should be visible and
// none while it should not; while an excluded application is frontmost the
// windows are kept but taken off the screen, and so are those of the screens
// a full-screen window in front fills while the user asked to pause for
// them. It follows the four visibility gates, the
// intensity and the rendering inputs of the state, renders one tile per
// display scale and rebuilds the windows when the screens change or the
// window system stops (or starts) being able to show translucent windows.
//
// It keeps no reference to the state: it reads it once while it is created,
// then only takes what its subscriptions deliver. Every handler refers to the
// controller weakly, so a delivery after the controller is gone does nothing.
//
// Nothing is applied inside a delivery: a delivery only notes what changed,
// and the changes of one turn of the main loop are applied once, in a later
// turn, as they stand then. A script that toggles the overlay thousands of
// times in one request costs one rebuild; a slider that sends several
// intensities in one turn costs one new intensity on the screen, the last.
// Rebuilding means new windows and perhaps new tiles; the intensity alone is
// applied to the windows in place.
class OverlayController : public std::enable_shared_from_this<OverlayController> {
public:
    static constexpr double tileSize = 256.0;

    static std::shared_ptr<OverlayController> create(const AppState& appState, ScreenService& screens,
                                                     OverlayHost& host, TileRenderFunction renderTile,
                                                     MainQueue& mainQueue);
    ~OverlayController();
    OverlayController(const OverlayController&) = delete;
    OverlayController& operator=(const OverlayController&) = delete;

    // The display scale in thousandths, halves rounded away from zero.
    static int64_t scaleKey(double scale);

    // Why the overlay cannot be shown right now, if it cannot.
    std::optional<PauseReason> pauseReason() const;

    // The windows on screen: none while an excluded application hides them,
    // none on the screens a full-screen window holds back.
    size_t windowCount() const;

    // Whether a full-screen window filling `fullScreen` holds back the
    // overlay of `screen`.
    static bool holdsBack(const FullScreenWindow& fullScreen, const Screen& screen);

    // Fires after each rebuild, the turn the windows (or the reason there
    // are none) may have changed without the state changing.
    Subscription onRebuilt(std::function<void()> handler) const {
        return m_windowsRebuilt.connect(std::move(handler));
    }

private:
    struct Token {};

public:
    // Only create() can name the token; the controller must live in a
    // shared_ptr before it subscribes, so its handlers can refer to it weakly.
    OverlayController(Token, ScreenService& screens, OverlayHost& host, TileRenderFunction renderTile,
                      MainQueue& mainQueue);

private:
    enum class Presence { shown, hidden, withdrawn };

    void start(const AppState& appState);

    void handleGate(std::optional<bool>& gate, bool value);
    void handleVisibility(bool visible);
    void setHiddenForExclusion(bool hidden);
    void handleFullScreenHold(const std::optional<FullScreenWindow>& hold);
    bool shouldShow(const Screen& screen) const;
    Presence presenceFor(const Screen& screen) const;
    // Puts each window on the screen or takes it off, as the exclusion and
    // full-screen gates say now.
    void applyPresence();
    void handleIntensity(float intensity);
    void handleRenderingInputs(TextureRenderingInputs inputs);
    // Rebuilds in a later turn of the main loop, once however often asked.
    void setNeedsRebuild();
    // What changed since the last turn, applied once: a rebuild, which
    // takes the intensity as it is then, or else the intensity in place.
    void applyChanges();
    void rebuildOverlays();
    std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen);

    // Wraps a member handler so that it runs only while the controller lives.
    template<typename... Args>
    std::function<void(Args...)> weakly(void (OverlayController::*member)(Args...));

    ScreenService& m_screens;
    OverlayHost& m_host;
    TileRenderFunction m_renderTile;
    bool m_needsRebuild{false};
    // The intensity the windows show, for leaving them alone when a turn
    // ends where it began.
    float m_windowsIntensity{};
    Signal<> m_windowsRebuilt;
    CoalescedTask m_apply;

    std::vector<std::unique_ptr<OverlayWindow>> m_overlayWindows;
    // For each window: its screen, and how it is kept now.
    std::vector<Screen> m_windowScreens;
    std::vector<Presence> m_windowPresence;
    std::optional<FullScreenWindow> m_fullScreenHold;
    std::map<int64_t, std::shared_ptr<const TileImage>> m_texturesByScale;
    std::vector<Subscription> m_visibilityObservation;
    Subscription m_fullScreenObservation;
    Subscription m_intensityObservation;
    Subscription m_textureObservation;
    Subscription m_screenObservation;
    Subscription m_availabilityObservation;
    // The monitors the user switched off: they get no window at all.
    std::vector<DisplayIdentity> m_disabledDisplays;
    Subscription m_displayChoiceObservation;
    // Whether the windows exist: the user's switch and the schedule allow it.
    bool m_isVisible{};
    // Whether they are off the screen because an excluded application is
    // frontmost; they are kept meanwhile.
    bool m_isHiddenForExclusion{};
    float m_intensity{};
    TextureRenderingInputs m_renderingInputs;

    // The latest value of each gate; the combination delivers nothing until
    // every gate has delivered once.
    std::optional<bool> m_userEnabled;
    std::optional<bool> m_isExcludedAppActive;
    std::optional<bool> m_isScheduleActive;
    // The last value each stream let through, for dropping repeats.
    std::optional<bool> m_passedVisibility;
    std::optional<float> m_passedIntensity;
    std::optional<TextureRenderingInputs> m_passedRenderingInputs;
};

} // namespace leafshade
