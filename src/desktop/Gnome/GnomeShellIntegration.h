#pragma once

#include "Display/ShellStatusItem.h"
#include "Gnome/GnomeServices.h"
#include "Gnome/GnomeShellDBusLink.h"
#include "State/PauseReason.h"

#include <memory>

namespace leafshade {

// What GNOME Shell gives Leafshade through its extension in place of the X11
// services, which under XWayland see X11 windows only: the application in
// front, the global shortcut, the top-bar item, and whether the overview
// hides the overlay.
class GnomeShellIntegration final : public ShellStatusItem {
public:
    GnomeShellIntegration();
    ~GnomeShellIntegration() override;

    GnomeWorkspace& workspace() { return m_workspace; }
    HotKeyService& hotKeys() { return m_hotKeys; }
    // The overlay as the shell draws it, when the extension does.
    GnomeShellDrawing& drawing() { return m_link; }

    bool isShown() const override { return m_link.isAttached(); }
    Subscription onShownChange(std::function<void()> handler) override {
        return m_link.onAttachedChange(std::move(handler));
    }
    std::optional<Geometry> geometry() const override;
    Subscription onActivated(std::function<void(const Geometry&)> handler) override;

    // Said while the overview is up and hides the overlay's windows (not
    // the shell's own layers).
    std::optional<PauseReason> overlayHiddenReason() const;

private:
    GnomeShellDBusLink m_link;
    GnomeWorkspace m_workspace;
    GnomeHotKeyService m_hotKeys;
};

} // namespace leafshade
