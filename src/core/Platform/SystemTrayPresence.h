#pragma once

#include "Support/Subscription.h"

#include <functional>

namespace leafshade {

// Whether the window system's own tray is there to take a status-area item
// (on X11: an XEmbed tray), and when that changes.
class SystemTrayPresence {
public:
    virtual ~SystemTrayPresence() = default;
    virtual bool hasTray() const = 0;
    // Fires when a tray appears or goes away.
    virtual Subscription onChange(std::function<void()> handler) const = 0;
};

} // namespace leafshade
