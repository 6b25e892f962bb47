#pragma once

#include "Platform/OverlayPlatform.h"
#include "Support/ErrorOr.h"
#include "Support/Signal.h"
#include "X11/X11Connection.h"
#include "X11/X11OverlayHost.h"
#include "X11/X11ScreenService.h"
#include "X11/X11SelectionOwnerWatcher.h"

#include <functional>
#include <memory>
#include <optional>

namespace leafshade {

class EventLoop;

// Leafshade's connection to the X server and the screens, overlay windows
// and tray watch on it, opened at once or on first use. Under GNOME with
// Leafshade's extension the shell draws the overlay and nothing is asked of
// the X server, so XWayland, which GNOME starts at its first client, is not
// started for Leafshade; the first question about the X11 screens or windows
// (the extension went) opens the connection. Once open it stays open.
class X11Side final : public ScreenService, public OverlayHost {
public:
    X11Side(EventLoop&, X11OverlayHost::HiddenWindows, std::function<void()> connectionLost);
    ~X11Side() override;

    // Opens the connection and builds the services on it; nothing when it is
    // open already. A failure is answered again until an open succeeds.
    ErrorOr<void> open();
    bool isOpen() const { return m_connection != nullptr; }
    // Null while closed.
    X11Connection* connection() const { return m_connection.get(); }
    X11SystemTray* systemTray() const { return m_systemTray.get(); }

    // Each of these opens the connection first; while it cannot be opened
    // there are no screens, and the overlay is unavailable.
    std::vector<Screen> screens() const override;
    Subscription onScreenParametersChange(std::function<void()> handler) override {
        return m_screensChanged.connect(std::move(handler));
    }
    OverlayAvailability availability() const override;
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_availabilityChanged.connect(std::move(handler));
    }
    std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen, std::shared_ptr<const TileImage> tile,
                                              float intensity, double tileSize) override;

private:
    // What the const questions need: the first of them may open it.
    bool opensOnDemand() const;

    EventLoop& m_loop;
    X11OverlayHost::HiddenWindows m_hiddenWindows;
    std::function<void()> m_connectionLost;
    Signal<> m_screensChanged;
    Signal<> m_availabilityChanged;
    // The last failure to open, logged once.
    std::optional<std::string> m_openFailure;
    // Services after the connection they use, so they are destroyed first.
    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<X11ScreenService> m_screens;
    std::unique_ptr<X11OverlayHost> m_overlayHost;
    std::unique_ptr<X11SystemTray> m_systemTray;
    Subscription m_retryOnScreenChange;
    Subscription m_screensObservation;
    Subscription m_availabilityObservation;
    // Last, so the loop stops calling in before anything else goes.
    Subscription m_connectionWatch;
};

} // namespace leafshade
