#pragma once

#include "DesktopEntries/DesktopEntryIndex.h"
#include "EventLoop/EventLoop.h"
#include "Platform/Workspace.h"
#include "Support/Signal.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace leafshade {

// The frontmost application from a compositor's list of top-level windows,
// whichever protocol brings it (wlr foreign-toplevel, KDE's plasma window
// management): the protocol's adapter reports each window's app ID and
// whether it is the activated one, and this turns that into the workspace's
// notices. An app ID is matched to a desktop entry as a Wayland shell does:
// it is the entry's ID, or its StartupWMClass, or the ID in another case.
//
// Focus moving from one window to another reaches clients as two changes
// (the old window loses the activated state, then the new one gains it),
// possibly in separate reads. The moment in between, with nothing
// activated, is not reported: only when nothing has been activated for
// `focusGap` does the workspace say nothing is in front, so the overlay
// does not flash up between two excluded applications.
class ToplevelWorkspace final : public Workspace {
public:
    // Answers the current index of installed entries.
    using IndexSource = std::function<const DesktopEntryIndex&()>;
    // A window as its adapter names it; only compared.
    using WindowKey = const void*;

    static constexpr std::chrono::milliseconds focusGap{100};

    ToplevelWorkspace(EventLoop& loop, IndexSource index);
    ToplevelWorkspace(const ToplevelWorkspace&) = delete;
    ToplevelWorkspace& operator=(const ToplevelWorkspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() const override;
    Subscription
    onDidActivateApplication(std::function<void(const std::optional<RunningApplication>&)> handler) override {
        return m_activated.connect(std::move(handler));
    }
    Subscription onDidTerminateApplication(std::function<void()> handler) override {
        return m_terminated.connect(std::move(handler));
    }

    // A window's state as of the compositor's last complete description;
    // `fullScreen` is set while it is full screen, naming the outputs it is
    // on where the protocol tells.
    void windowChanged(WindowKey window, std::string appID, bool isActivated,
                       std::optional<FullScreenWindow> fullScreen = std::nullopt);
    void windowClosed(WindowKey window);
    // The installed applications changed: the window in front may now be
    // matched (or no longer), so it is reported again.
    void reportActiveWindowAgain();

    std::optional<RunningApplication> applicationOf(const std::string& appID) const;

    // Why no adapter reports the compositor's windows, for the status; set
    // once, as the back end finds out.
    void setUnavailableReason(std::string reason) {
        m_unavailableReason = ServiceReason{ServiceReason::Cause::noWindowList, {words(std::move(reason))}};
    }
    std::optional<ServiceReason> unavailableReason() const override { return m_unavailableReason; }

    std::optional<FullScreenWindow> frontmostFullScreenWindow() const override;
    Subscription onFullScreenChange(std::function<void()> handler) override {
        return m_fullScreenChanged.connect(std::move(handler));
    }
    // An adapter that reports the full-screen state says so.
    void setReportsFullScreen() { m_reportsFullScreen = true; }
    std::optional<ServiceReason> fullScreenUnavailableReason() const override {
        if (m_reportsFullScreen)
            return std::nullopt;
        return Workspace::fullScreenUnavailableReason();
    }

private:
    void startGap(bool isTermination);
    void gapEnded();

    EventLoop& m_loop;
    IndexSource m_index;
    std::map<WindowKey, std::string> m_appIDs;
    std::map<WindowKey, FullScreenWindow> m_fullScreen;
    bool m_reportsFullScreen = false;
    Signal<> m_fullScreenChanged;
    WindowKey m_active = nullptr;
    // Whether the window in front went away (rather than lost the focus)
    // during the gap now running.
    bool m_gapIsTermination = false;
    Subscription m_gapTimer;
    Signal<const std::optional<RunningApplication>&> m_activated;
    Signal<> m_terminated;
    std::optional<ServiceReason> m_unavailableReason;
};

} // namespace leafshade
