#include "Overlay/OverlayController.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace leafshade {

std::shared_ptr<OverlayController> OverlayController::create(const AppState& appState, ScreenService& screens,
                                                             OverlayHost& host, TileRenderFunction renderTile,
                                                             MainQueue& mainQueue) {
    auto controller =
        std::make_shared<OverlayController>(Token{}, screens, host, std::move(renderTile), mainQueue);
    controller->start(appState);
    return controller;
}

OverlayController::OverlayController(Token, ScreenService& screens, OverlayHost& host,
                                     TileRenderFunction renderTile, MainQueue& mainQueue)
    : m_screens(screens)
    , m_host(host)
    , m_renderTile(std::move(renderTile))
    , m_apply(mainQueue, [this] { applyChanges(); }) {}

// Subscriptions go first (they are members), the windows are released
// without being ordered out: in this program the controller lives until the
// process ends and the window system removes them with the connection.
OverlayController::~OverlayController() = default;

int64_t OverlayController::scaleKey(double scale) {
    // std::llround rounds halves away from zero.
    return std::llround(scale * 1000.0);
}

std::optional<PauseReason> OverlayController::pauseReason() const {
    auto availability = m_host.availability();
    if (availability.isAvailable)
        return std::nullopt;
    return availability.reason;
}

size_t OverlayController::windowCount() const {
    return static_cast<size_t>(std::ranges::count(m_windowPresence, Presence::shown));
}

bool OverlayController::holdsBack(const FullScreenWindow& fullScreen, const Screen& screen) {
    if (fullScreen.screenNames.empty() && !fullScreen.pixelFrame)
        return true;
    if (std::ranges::find(fullScreen.screenNames, screen.name) != fullScreen.screenNames.end())
        return true;
    if (auto const& frame = fullScreen.pixelFrame) {
        // The screen its middle is on: a full-screen window fills one screen
        // exactly, or spans several when the window manager lets it, and a
        // stray pixel of overlap on a neighbour means nothing.
        auto const& area = screen.pixelFrame;
        double const left = std::max(frame->x, area.x);
        double const right = std::min(frame->x + frame->width, area.x + area.width);
        double const top = std::max(frame->y, area.y);
        double const bottom = std::min(frame->y + frame->height, area.y + area.height);
        if (right <= left || bottom <= top)
            return false;
        // Most of the screen is covered.
        return (right - left) * (bottom - top) * 2 > area.width * area.height;
    }
    return false;
}

template<typename... Args>
std::function<void(Args...)> OverlayController::weakly(void (OverlayController::*member)(Args...)) {
    return [weak = weak_from_this(), member](Args... args) {
        if (auto self = weak.lock())
            ((*self).*member)(args...);
    };
}

void OverlayController::start(const AppState& appState) {
    m_isVisible = *appState.userEnabled() && *appState.isScheduleActive();
    m_isHiddenForExclusion = *appState.isExcludedAppActive();
    m_intensity = appState.configuration()->intensity;
    m_windowsIntensity = m_intensity;
    m_renderingInputs = appState.configuration()->renderingInputs;

    auto weak = weak_from_this();
    auto gate = [weak](std::optional<bool> OverlayController::* slot) {
        return [weak, slot](const bool& value) {
            if (auto self = weak.lock())
                self->handleGate((*self).*slot, value);
        };
    };
    // Each gate delivers its current value while subscribing, so the
    // combination passes its first value once the third one is in.
    m_visibilityObservation.push_back(
        appState.userEnabled().subscribe(gate(&OverlayController::m_userEnabled)));
    m_visibilityObservation.push_back(
        appState.isExcludedAppActive().subscribe(gate(&OverlayController::m_isExcludedAppActive)));
    m_visibilityObservation.push_back(
        appState.isScheduleActive().subscribe(gate(&OverlayController::m_isScheduleActive)));

    m_fullScreenObservation =
        appState.fullScreenHold().subscribe([weak](const std::optional<FullScreenWindow>& hold) {
            if (auto self = weak.lock())
                self->handleFullScreenHold(hold);
        });

    m_intensityObservation =
        appState.configuration().subscribe([weak](const TextureConfiguration& configuration) {
            if (auto self = weak.lock())
                self->handleIntensity(configuration.intensity);
        });
    m_textureObservation =
        appState.configuration().subscribe([weak](const TextureConfiguration& configuration) {
            if (auto self = weak.lock())
                self->handleRenderingInputs(configuration.renderingInputs);
        });
    m_disabledDisplays = *appState.disabledDisplays();
    m_displayChoiceObservation =
        appState.disabledDisplays().subscribe([weak](const std::vector<DisplayIdentity>& disabled) {
            auto self = weak.lock();
            if (!self || self->m_disabledDisplays == disabled)
                return;
            self->m_disabledDisplays = disabled;
            self->setNeedsRebuild();
        });
    m_screenObservation = m_screens.onScreenParametersChange(weakly(&OverlayController::setNeedsRebuild));
    // Losing or gaining the ability to show translucent windows is handled
    // like a screen change: rebuild, keeping the tiles.
    m_availabilityObservation = m_host.onAvailabilityChange(weakly(&OverlayController::setNeedsRebuild));
}

void OverlayController::handleGate(std::optional<bool>& gate, bool value) {
    gate = value;
    if (!m_userEnabled || !m_isExcludedAppActive || !m_isScheduleActive)
        return;
    // The exclusion gate is left out: it only hides the windows (below).
    bool visible = *m_userEnabled && *m_isScheduleActive;
    if (m_passedVisibility != visible) {
        m_passedVisibility = visible;
        m_isHiddenForExclusion = *m_isExcludedAppActive;
        handleVisibility(visible);
        return;
    }
    if (m_isHiddenForExclusion != *m_isExcludedAppActive)
        setHiddenForExclusion(*m_isExcludedAppActive);
}

// An excluded application comes and goes with the user's focus, often many
// times a minute. The windows stay as they are, tile and all, and are only
// taken off the screen and put back, so nothing is rendered or uploaded again.
void OverlayController::setHiddenForExclusion(bool hidden) {
    m_isHiddenForExclusion = hidden;
    applyPresence();
}

// A full-screen window comes and goes like an excluded application: the
// windows of the screens it fills are taken off the screen and kept.
void OverlayController::handleFullScreenHold(const std::optional<FullScreenWindow>& hold) {
    if (m_fullScreenHold == hold)
        return;
    m_fullScreenHold = hold;
    applyPresence();
}

bool OverlayController::shouldShow(const Screen& screen) const {
    return presenceFor(screen) == Presence::shown;
}

// Over a full-screen window nothing of the overlay may stay, not even an
// empty window: the compositor would go on compositing the window below.
OverlayController::Presence OverlayController::presenceFor(const Screen& screen) const {
    if (m_fullScreenHold && holdsBack(*m_fullScreenHold, screen))
        return Presence::withdrawn;
    return m_isHiddenForExclusion ? Presence::hidden : Presence::shown;
}

void OverlayController::applyPresence() {
    for (size_t i = 0; i < m_overlayWindows.size(); ++i) {
        auto const presence = presenceFor(m_windowScreens[i]);
        if (presence == m_windowPresence[i])
            continue;
        m_windowPresence[i] = presence;
        switch (presence) {
        case Presence::shown:
            m_overlayWindows[i]->show();
            break;
        case Presence::hidden:
            m_overlayWindows[i]->hide();
            break;
        case Presence::withdrawn:
            m_overlayWindows[i]->withdraw();
            break;
        }
    }
}

void OverlayController::handleVisibility(bool visible) {
    m_isVisible = visible;
    setNeedsRebuild();
}

void OverlayController::handleIntensity(float intensity) {
    if (m_passedIntensity == intensity)
        return;
    m_passedIntensity = intensity;
    m_intensity = intensity;
    m_apply.request();
}

void OverlayController::handleRenderingInputs(TextureRenderingInputs inputs) {
    if (m_passedRenderingInputs == inputs)
        return;
    m_passedRenderingInputs = inputs;
    m_renderingInputs = std::move(inputs);
    m_texturesByScale.clear();
    setNeedsRebuild();
}

void OverlayController::setNeedsRebuild() {
    m_needsRebuild = true;
    m_apply.request();
}

// The task is ready for a new request while this runs: whatever changes
// meanwhile (a handler of the rebuild's news setting the intensity) is
// applied in one more turn.
void OverlayController::applyChanges() {
    if (std::exchange(m_needsRebuild, false)) {
        // The new windows are made at the intensity of now.
        rebuildOverlays();
        m_windowsRebuilt.emit();
        return;
    }
    if (m_windowsIntensity == m_intensity)
        return;
    m_windowsIntensity = m_intensity;
    for (auto& window : m_overlayWindows)
        window->setIntensity(static_cast<double>(m_intensity));
}

void OverlayController::rebuildOverlays() {
    for (auto& window : m_overlayWindows) {
        window->hide();
        window->close();
    }
    m_overlayWindows.clear();
    m_windowScreens.clear();
    m_windowPresence.clear();
    m_windowsIntensity = m_intensity;
    if (!m_isVisible || !m_host.availability().isAvailable)
        return;
    std::vector<std::unique_ptr<OverlayWindow>> windows;
    std::vector<Screen> windowScreens;
    std::vector<Presence> presences;
    std::vector<ScreenRect> covered;
    auto const screens = m_screens.screens();
    std::vector<DisplayIdentity> connected;
    for (auto const& screen : screens)
        connected.push_back(displayIdentity(screen));
    for (auto const& screen : screens) {
        auto const identity = displayIdentity(screen);
        if (std::ranges::any_of(m_disabledDisplays, [&](const DisplayIdentity& stored) {
                return isSameDisplay(stored, identity, connected);
            }))
            continue;
        // Mirrored screens (a laptop cloned to a projector) show one area of
        // the desktop twice; a window each would stack two textures there and
        // double its strength. The first screen listed for an area covers it.
        if (std::ranges::find(covered, screen.pixelFrame) != covered.end())
            continue;
        covered.push_back(screen.pixelFrame);
        auto window = makeWindow(screen);
        // A new window is not on the screen until it is ordered front.
        auto const presence = shouldShow(screen) ? Presence::shown : Presence::withdrawn;
        if (presence == Presence::shown)
            window->show();
        windows.push_back(std::move(window));
        windowScreens.push_back(screen);
        presences.push_back(presence);
    }
    m_overlayWindows = std::move(windows);
    m_windowScreens = std::move(windowScreens);
    m_windowPresence = std::move(presences);
}

std::unique_ptr<OverlayWindow> OverlayController::makeWindow(const Screen& screen) {
    auto key = scaleKey(screen.scale);
    auto& tile = m_texturesByScale[key];
    // Screens of one scale share a tile; the exact factor of the first screen
    // with that key decides its pixel size.
    if (!tile)
        tile = m_renderTile(m_renderingInputs, screen.scale);
    return m_host.makeWindow(screen, tile, m_intensity, tileSize);
}

} // namespace leafshade
