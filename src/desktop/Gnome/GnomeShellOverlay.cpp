/*
 * Serves screens and overlay windows from one of two sides: the shell's monitors and layers while
 * the drawing says it draws the overlay, otherwise the window system's services passed in. The
 * side is asked for anew on every call, so no copy of the mode can go stale. Changes on the side
 * not in use are dropped, and a switch of sides is itself reported. A layer sends its tile when
 * made and tells the shell nothing more once closed.
 */
#include "Gnome/GnomeShellOverlay.h"

#include "Overlay/TilePixels.h"

#include <string>

namespace leafshade {

namespace {

Screen screenOf(const GnomeShellDrawing::Monitor& monitor, size_t index) {
    Screen screen;
    screen.name = "GNOME Shell monitor " + std::to_string(index);
    screen.frame = {double(monitor.x), double(monitor.y), double(monitor.width), double(monitor.height)};
    screen.scale = monitor.scale;
    // The shell's positions and sizes are logical, so pixels are their product with the scale: a
    // monitor 1920 wide at scale 2 is 3840 pixels wide.
    screen.pixelFrame = {monitor.x * monitor.scale, monitor.y * monitor.scale, monitor.width * monitor.scale,
                         monitor.height * monitor.scale};
    return screen;
}

// One layer of the shell's. Its pixels carry the intensity, as the X11
// windows' do: the shell is never asked to fade a layer, so nothing it does
// with opacity can show the tile at full strength.
class GnomeShellLayer final : public OverlayWindow {
public:
    GnomeShellLayer(GnomeShellDrawing& drawing, uint32_t id, int monitor,
                    std::shared_ptr<const TileImage> tile, float intensity)
        : m_drawing(drawing)
        , m_id(id)
        , m_monitor(monitor)
        , m_tile(std::move(tile))
        , m_alpha(intensity) {
        // Sent before any show(), so the shell has been given the pixels when the layer is made
        // visible.
        sendTile();
    }
    ~GnomeShellLayer() override { close(); }

    void show() override { setShown(true); }
    void hide() override { setShown(false); }
    void close() override {
        // The destructor calls this again after an explicit close; the flag keeps the shell from
        // being told twice.
        if (m_isClosed)
            return;
        m_isClosed = true;
        if (m_monitor >= 0)
            m_drawing.removeOverlay(m_id);
    }
    void setIntensity(double alpha) override {
        if (alpha == m_alpha)
            return;
        m_alpha = alpha;
        sendTile();
    }

private:
    void setShown(bool shown) {
        if (m_isClosed || m_monitor < 0 || shown == m_isShown)
            return;
        m_isShown = shown;
        m_drawing.setOverlayShown(m_id, shown);
    }
    void sendTile() {
        if (m_isClosed || m_monitor < 0)
            return;
        auto const pixels = tilePixelsAtIntensity(*m_tile, m_alpha, ArgbByteOrder::littleEndian);
        m_drawing.setOverlayTile(m_id, m_monitor, pixels, uint32_t(m_tile->size));
    }

    GnomeShellDrawing& m_drawing;
    uint32_t m_id;
    // -1: a screen the shell no longer has; the rebuild its change causes
    // is on its way, and this layer shows nothing meanwhile.
    int m_monitor;
    // Kept for the layer's life: each new intensity is worked out from this image, not from pixels
    // already dimmed.
    std::shared_ptr<const TileImage> m_tile;
    double m_alpha;
    bool m_isShown{false};
    bool m_isClosed{false};
};

} // namespace

GnomeShellOverlay::GnomeShellOverlay(GnomeShellDrawing& drawing, ScreenService& windowScreens,
                                     OverlayHost& windowHost)
    : m_drawing(drawing)
    , m_windowScreens(windowScreens)
    , m_windowHost(windowHost) {
    m_drawingObservation = m_drawing.onDrawsOverlayChange([this] {
        m_screensChanged.emit();
        m_availabilityChanged.emit();
    });
    m_monitorsObservation = m_drawing.onMonitorsChange([this] {
        if (m_drawing.drawsOverlay())
            m_screensChanged.emit();
    });
    // Skipped reports lose nothing: screens() reads the current list when asked, and a switch to
    // this side emits by itself.
    m_windowScreensObservation = m_windowScreens.onScreenParametersChange([this] {
        if (!m_drawing.drawsOverlay())
            m_screensChanged.emit();
    });
    m_windowHostObservation = m_windowHost.onAvailabilityChange([this] {
        if (!m_drawing.drawsOverlay())
            m_availabilityChanged.emit();
    });
}

GnomeShellOverlay::~GnomeShellOverlay() = default;

std::vector<Screen> GnomeShellOverlay::screens() const {
    if (!m_drawing.drawsOverlay())
        return m_windowScreens.screens();
    std::vector<Screen> screens;
    auto const monitors = m_drawing.monitors();
    for (size_t i = 0; i < monitors.size(); ++i)
        screens.push_back(screenOf(monitors[i], i));
    return screens;
}

OverlayAvailability GnomeShellOverlay::availability() const {
    // The shell composites everything it draws: its layers are translucent.
    if (m_drawing.drawsOverlay())
        return {};
    return m_windowHost.availability();
}

std::unique_ptr<OverlayWindow> GnomeShellOverlay::makeWindow(const Screen& screen,
                                                             std::shared_ptr<const TileImage> tile,
                                                             float intensity, double tileSize) {
    if (!m_drawing.drawsOverlay())
        return m_windowHost.makeWindow(screen, std::move(tile), intensity, tileSize);
    int monitor = -1;
    auto const monitors = m_drawing.monitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        // By where it lies: the screen may come renamed after Mutter's
        // monitors.
        auto const shellScreen = screenOf(monitors[i], i);
        // Exact comparison works because the shell's screens went through the same conversion. Of
        // two equal areas the later index wins.
        if (shellScreen.frame == screen.frame && shellScreen.scale == screen.scale)
            monitor = int(i);
    }
    // Ids count up from 1 and are not given back when a layer closes, so closing an old layer late
    // does not remove a newer one.
    return std::make_unique<GnomeShellLayer>(m_drawing, m_nextLayerId++, monitor, std::move(tile), intensity);
}

} // namespace leafshade
