#pragma once

#include "Support/Subscription.h"

#include <functional>
#include <optional>

namespace leafshade {

// A status-area item that the desktop's shell draws itself on Leafshade's
// behalf, where there is no tray to put one in (GNOME's top bar, through
// Leafshade's shell extension). A click on it asks for the panel, hung from
// the item's rectangle.
class ShellStatusItem {
public:
    // In screen coordinates.
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    virtual ~ShellStatusItem() = default;
    virtual bool isShown() const = 0;
    // Where it is, when the shell says.
    virtual std::optional<Geometry> geometry() const = 0;
    // Fires after isShown() changed.
    virtual Subscription onShownChange(std::function<void()> handler) = 0;
    virtual Subscription onActivated(std::function<void(const Geometry& item)> handler) = 0;
};

} // namespace leafshade
