#include "Wayland/ToplevelWorkspace.h"

#include <utility>

namespace leafshade {

ToplevelWorkspace::ToplevelWorkspace(EventLoop& loop, IndexSource index)
    : m_loop(loop)
    , m_index(std::move(index)) {}

std::optional<RunningApplication> ToplevelWorkspace::applicationOf(const std::string& appID) const {
    if (appID.empty())
        return RunningApplication{};
    // Toolkits set the app ID to the desktop file's name (GTK, Qt, KWin's
    // own reports) or, in older programs, to the class an X11 window would
    // carry: the rules for X11 windows cover both.
    WindowIdentity identity;
    identity.gtkApplicationID = appID;
    identity.kdeDesktopFile = appID;
    identity.wmClassClass = appID;
    identity.wmClassInstance = appID;
    return RunningApplication{m_index().identify(identity)};
}

std::optional<RunningApplication> ToplevelWorkspace::frontmostApplication() const {
    if (!m_active)
        return std::nullopt;
    return applicationOf(m_appIDs.at(m_active));
}

void ToplevelWorkspace::windowChanged(WindowKey window, std::string appID, bool isActivated,
                                      std::optional<FullScreenWindow> fullScreen) {
    auto const found = m_fullScreen.find(window);
    bool const isNewFullScreen =
        found == m_fullScreen.end() ? fullScreen.has_value() : !fullScreen || *fullScreen != found->second;
    if (fullScreen)
        m_fullScreen.insert_or_assign(window, std::move(*fullScreen));
    else if (found != m_fullScreen.end())
        m_fullScreen.erase(found);
    // Activation reports it too; the window in front going full screen, or
    // moving to another output while it is, is news of its own.
    if (isNewFullScreen && isActivated && m_active == window)
        m_fullScreenChanged.emit();
    auto& known = m_appIDs[window];
    bool const isNewAppID = known != appID;
    known = std::move(appID);
    if (isActivated) {
        bool const isNewlyActive = m_active != window;
        m_active = window;
        m_gapTimer.cancel();
        // A window that stays in front and only redescribes itself (a new
        // title) is no news.
        if (isNewlyActive || isNewAppID)
            m_activated.emit(applicationOf(m_appIDs.at(window)));
        return;
    }
    if (m_active == window) {
        m_active = nullptr;
        startGap(false);
    }
}

std::optional<FullScreenWindow> ToplevelWorkspace::frontmostFullScreenWindow() const {
    if (!m_active)
        return std::nullopt;
    auto found = m_fullScreen.find(m_active);
    if (found == m_fullScreen.end())
        return std::nullopt;
    return found->second;
}

void ToplevelWorkspace::windowClosed(WindowKey window) {
    m_appIDs.erase(window);
    m_fullScreen.erase(window);
    if (m_active == window) {
        m_active = nullptr;
        startGap(true);
    }
}

void ToplevelWorkspace::startGap(bool isTermination) {
    m_gapIsTermination = m_gapIsTermination || isTermination;
    if (m_gapTimer.isActive())
        return;
    m_gapTimer = m_loop.startTimer(focusGap, [this] { gapEnded(); });
}

void ToplevelWorkspace::gapEnded() {
    m_gapTimer.cancel();
    bool const isTermination = std::exchange(m_gapIsTermination, false);
    if (m_active)
        return;
    if (isTermination)
        m_terminated.emit();
    else
        m_activated.emit(std::nullopt);
}

void ToplevelWorkspace::reportActiveWindowAgain() {
    if (m_active)
        m_activated.emit(applicationOf(m_appIDs.at(m_active)));
}

} // namespace leafshade
