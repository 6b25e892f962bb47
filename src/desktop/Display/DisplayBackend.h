#pragma once

#include "Display/ShellStatusItem.h"
#include "EventLoop/EventLoop.h"
#include "Platform/OverlayPlatform.h"
#include "Platform/SystemTrayPresence.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace leafshade {

// Services a back end may add; each is null until it has one, and the
// controller that needs it then runs without it.
class Workspace; // the frontmost application, for the excluded applications
class DesktopEntryCatalog;
class HotKeyService; // the global shortcut

// How Leafshade reaches the display: one object per session that owns every
// window-system service the controllers talk to. The composition root asks it
// for them and never learns which window system it is.
//
// To add a service: declare its interface in the core's Platform/, add a
// virtual accessor here that returns null, and override it in the back ends
// that have one (each builds it in its own constructor, after the services it
// depends on, so it is destroyed before them).
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // "x11", "xwayland", "wayland-layer-shell"; for the status, the log and
    // bug reports.
    virtual std::string_view name() const = 0;

    virtual ScreenService& screens() = 0;
    virtual OverlayHost& overlayHost() = 0;
    virtual Workspace* workspace() { return nullptr; }
    virtual HotKeyService* hotKeyService() { return nullptr; }
    // The window system's own tray for the status-area item, where it has one.
    virtual SystemTrayPresence* systemTray() { return nullptr; }
    // An item the desktop's shell draws for Leafshade where it has no tray.
    virtual ShellStatusItem* shellStatusItem() { return nullptr; }
    // Why the overlay's windows, although up, are out of sight (the desktop
    // hides them for a while); none when nothing hides them.
    virtual std::optional<PauseReason> overlayHiddenReason() const { return std::nullopt; }
    // What the desktop's captures of the screen show of the overlay, as a
    // sentence for the status and the panel.
    virtual std::string captureNote() const { return "Screenshots and screen sharing include the texture."; }

    // Called once, from the loop, when the display is gone for good (the
    // session ended, the server died). Nothing is shown after that.
    virtual void setDisplayLostHandler(std::function<void()> handler) = 0;
};

} // namespace leafshade
