#pragma once

#include "Support/Subscription.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// Leafshade's GNOME Shell extension as the GNOME services see it: whether it
// is there, what it reports and what it does for Leafshade. The extension's
// bus interface is described in Gnome/extension/bridge.js; this seam lets the
// services be tested without a shell.
class GnomeShellLink {
public:
    struct Focus {
        bool hasFocus = false;
        // The desktop-file ID as the shell has it ("org.gnome.Calculator.desktop");
        // empty when the shell cannot tell which application the window is.
        std::string applicationId;
        bool operator==(const Focus&) const = default;
    };
    // In the shell's logical screen coordinates.
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Rect&) const = default;
    };

    virtual ~GnomeShellLink() = default;

    // The extension runs and took Leafshade as its client.
    virtual bool isAttached() const = 0;
    // Fires after isAttached() changed, or Leafshade attached anew (the
    // shell restarted, the extension was enabled or disabled, its bus name
    // passed to another owner). Everything grabbed before is gone then.
    virtual Subscription onAttachedChange(std::function<void()> handler) = 0;
    // While not attached though the extension's name is on the bus: why it
    // does not serve this Leafshade, as the end of a sentence ("Leafshade's
    // GNOME Shell extension serves another Leafshade (process 1234)"). None
    // while attached or while the extension is simply not there.
    virtual std::optional<std::string> refusal() const = 0;

    // The shell's action number for the accelerator ("<Control><Alt>p"), 0
    // when the shell refuses it, none when the extension did not answer.
    virtual std::optional<uint32_t> grabAccelerator(const std::string& accelerator) = 0;
    virtual void ungrabAccelerator(uint32_t action) = 0;
    virtual Subscription onAcceleratorActivated(std::function<void(uint32_t action)> handler) = 0;

    // The window with the focus, Leafshade's own windows skipped.
    virtual Focus focus() const = 0;
    virtual Subscription onFocusChange(std::function<void()> handler) = 0;

    // The overview hides every other window, the overlay's too.
    virtual bool isOverviewActive() const = 0;
    virtual Subscription onOverviewChange(std::function<void()> handler) = 0;

    // The monitors whose window in front is full screen; none while the
    // extension does not tell (not attached, or an extension older than the
    // report).
    virtual std::optional<std::vector<Rect>> fullScreenMonitors() const = 0;
    virtual Subscription onFullScreenChange(std::function<void()> handler) = 0;

    // Where the top-bar indicator is; none while it is not shown.
    virtual std::optional<Rect> indicatorGeometry() const = 0;
    // The top-bar indicator was clicked.
    virtual Subscription onIndicatorActivated(std::function<void(const Rect& indicator)> handler) = 0;
};

// The extension's identity, as installed and as the shell enables it.
inline constexpr char gnomeShellExtensionUUID[] = "leafshade@leafshade.github.io";

} // namespace leafshade
