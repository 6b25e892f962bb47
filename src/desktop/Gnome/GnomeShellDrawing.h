#pragma once

#include "Support/Subscription.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace leafshade {

// The overlay as GNOME Shell draws it through Leafshade's extension: a layer
// of the shell's own per monitor, in front of everything, the overview too.
// The extension's bus interface is described in Gnome/extension/bridge.js
// and overlay.js; this seam lets the overlay be tested without a shell.
class GnomeShellDrawing {
public:
    struct Monitor {
        // Logical pixels, the shell's layout.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // Device pixels per logical pixel; 1.25, 1.5 and the like included.
        double scale = 1.0;
        bool operator==(const Monitor&) const = default;
    };

    virtual ~GnomeShellDrawing() = default;

    // Attached to an extension that draws the overlay.
    virtual bool drawsOverlay() const = 0;
    // Fires after drawsOverlay() changed, and after Leafshade attached anew:
    // every layer made before is gone then.
    virtual Subscription onDrawsOverlayChange(std::function<void()> handler) = 0;

    // The shell's monitors, in its order; empty while it does not draw.
    virtual std::vector<Monitor> monitors() const = 0;
    // Fires once the monitors changed; the shell dropped every layer then.
    virtual Subscription onMonitorsChange(std::function<void()> handler) = 0;

    // Layer `id` on the monitor of that index, hidden, or new pixels for it:
    // edge × edge premultiplied pixels, B, G, R, A, row 0 at the top.
    virtual void setOverlayTile(uint32_t id, int monitor, std::span<const uint8_t> pixels, uint32_t edge) = 0;
    virtual void setOverlayShown(uint32_t id, bool shown) = 0;
    virtual void removeOverlay(uint32_t id) = 0;
};

} // namespace leafshade
