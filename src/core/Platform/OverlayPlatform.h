#pragma once

#include "State/DisplayChoice.h"
#include "State/PauseReason.h"
#include "Support/Signal.h"
#include "Texture/TextureRenderer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// A rectangle in global screen coordinates.
struct ScreenRect {
    double x{};
    double y{};
    double width{};
    double height{};

    bool operator==(const ScreenRect&) const = default;
};

// One connected screen as the display service reports it.
struct Screen {
    // The display service's name for it: the connector ("DP-1"), or the
    // monitor's name on X11 (the connector's unless a monitor was set up).
    std::string name;
    // Its area in points (device pixels divided by the scale).
    ScreenRect frame;
    // Device pixels per point; fractional factors such as 1.5 are allowed.
    double scale{1.0};
    // Its area in device pixels, as the window system places windows. Kept
    // next to the frame so no one has to recover pixels by multiplying back.
    ScreenRect pixelFrame;
    // What the monitor says of itself, where the desktop passes it on (its
    // EDID on X11, wl_output's make and model on Wayland); empty otherwise.
    std::string make{};
    std::string model{};
    std::string serial{};

    bool operator==(const Screen&) const = default;
};

// How the user's choice of monitors knows the screen.
inline DisplayIdentity displayIdentity(const Screen& screen) {
    return {screen.name, screen.make, screen.model, screen.serial};
}

// The connected screens, in the display service's order.
class ScreenService {
public:
    virtual ~ScreenService() = default;
    virtual std::vector<Screen> screens() const = 0;
    // Fires whenever a screen is added or removed, or any frame or scale
    // changes. Never fires inside the subscribe call.
    virtual Subscription onScreenParametersChange(std::function<void()> handler) = 0;
};

// One overlay surface covering one screen. Created hidden.
class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;
    // Brings it on screen above everything, without taking focus.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Takes it off the screen leaving nothing for the compositor to look at
    // (unmapped, where hide() only empties it), so a full-screen window
    // below can be shown without compositing. Coming back costs more.
    virtual void withdraw() { hide(); }
    // Releases the window system's resources; the object is not used again.
    virtual void close() = 0;
    // The opacity of the whole surface, 0 to 1. Applied in place: the tile
    // is not drawn again.
    virtual void setIntensity(double alpha) = 0;
};

// Whether translucent surfaces can be shown at all. Without a compositing
// manager an X11 window with an alpha channel shows opaque and would hide the
// user's screen, so the overlay pauses instead.
struct OverlayAvailability {
    bool isAvailable{true};
    // Why not, for the panel and the status command; set whenever it is not.
    std::optional<PauseReason> reason;

    bool operator==(const OverlayAvailability&) const = default;
};

// Makes overlay surfaces and says whether they can be shown.
class OverlayHost {
public:
    virtual ~OverlayHost() = default;
    virtual OverlayAvailability availability() const = 0;
    // Fires whenever availability() changes. Never fires inside the subscribe call.
    virtual Subscription onAvailabilityChange(std::function<void()> handler) = 0;
    // A hidden window covering the screen, showing the tile in squares of
    // tileSize points anchored at the bottom-left corner, at the given alpha.
    virtual std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen,
                                                      std::shared_ptr<const TileImage> tile, float intensity,
                                                      double tileSize) = 0;
};

// Renders a tile for the given inputs at the given scale, with no seed.
using TileRenderFunction =
    std::function<std::shared_ptr<const TileImage>(const TextureRenderingInputs& inputs, double scale)>;

} // namespace leafshade
