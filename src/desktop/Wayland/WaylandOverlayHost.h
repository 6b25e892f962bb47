#pragma once

#include "Platform/OverlayPlatform.h"
#include "Support/ErrorOr.h"
#include "Wayland/SquareGrid.h"
#include "Wayland/WaylandConnection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct wl_buffer;
struct wl_surface;
struct wl_subsurface;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct zwlr_layer_surface_v1;

namespace leafshade {

// The tile's pixels at one intensity, cut to one size, in a wl_buffer: the
// squares of every output showing the same tile at the same intensity show
// one, so a new intensity is converted and sent once per size, however many
// outputs there are. Destroyed with the last window that holds it.
class ShmTileBuffer {
public:
    ShmTileBuffer(std::shared_ptr<const TileImage> tile, double alpha, int32_t pixelWidth,
                  int32_t pixelHeight, wl_buffer* buffer)
        : m_tile(std::move(tile))
        , m_alpha(alpha)
        , m_pixelWidth(pixelWidth)
        , m_pixelHeight(pixelHeight)
        , m_buffer(buffer) {}
    ~ShmTileBuffer();
    ShmTileBuffer(const ShmTileBuffer&) = delete;
    ShmTileBuffer& operator=(const ShmTileBuffer&) = delete;

    // Null where it could not be made (the failure is in the log).
    wl_buffer* buffer() const { return m_buffer; }
    int32_t pixelWidth() const { return m_pixelWidth; }
    int32_t pixelHeight() const { return m_pixelHeight; }
    bool shows(const TileImage* tile, double alpha, int32_t pixelWidth, int32_t pixelHeight) const {
        return m_tile.get() == tile && m_alpha == alpha && m_pixelWidth == pixelWidth &&
               m_pixelHeight == pixelHeight;
    }

private:
    std::shared_ptr<const TileImage> m_tile;
    double m_alpha;
    int32_t m_pixelWidth;
    int32_t m_pixelHeight;
    wl_buffer* m_buffer;
};

// The buffers the windows hold now, for the next window to find.
using ShmTileBuffers = std::vector<std::weak_ptr<ShmTileBuffer>>;

// Makes the overlay surfaces on a compositor with the layer shell. Layer
// surfaces on the overlay layer sit above every window, full-screen ones
// included, are never focused, and are not part of any workspace, so they
// stay on screen wherever the user goes. Translucency is always available.
class WaylandOverlayHost final : public OverlayHost {
public:
    explicit WaylandOverlayHost(WaylandConnection& connection)
        : m_connection(connection) {}

    OverlayAvailability availability() const override { return {.isAvailable = true, .reason = {}}; }
    Subscription onAvailabilityChange(std::function<void()>) override { return {}; }
    std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen, std::shared_ptr<const TileImage> tile,
                                              float intensity, double tileSize) override;

private:
    WaylandConnection& m_connection;
    std::shared_ptr<ShmTileBuffers> m_tileBuffers = std::make_shared<ShmTileBuffers>();
};

// How a square's buffer, the tile rendered at the output's scale, is
// mapped onto the square's size in the output's logical units.
struct SquareScaling {
    enum class Kind {
        // wl_surface.set_buffer_scale: integer scales only.
        BufferScale,
        // A viewport with the square's size as its destination: any scale,
        // and the compositor says which one it prefers.
        Viewport,
    };
    Kind kind{Kind::BufferScale};
    int32_t bufferScale{1};
};

// One layer surface covering one output. It has no content of its own: a
// single transparent pixel in its top-left corner, not stretched, so the
// compositor has nothing to draw for it. The tile is shown by one subsurface
// per square of the grid (SquareGrid.h; a "square" may be a few tiles across),
// cut at the output's top and right edges so that nothing lies beyond the
// output. Whole squares all show the same small wl_buffer, and each cut size
// has one buffer of its own holding just the part shown, so a compositor
// that copies every surface's buffer copies no pixel that is not on screen.
// The compositor repeats nothing for us, but this keeps the client's memory
// at a few tiles per output, whatever its size. The intensity is in the
// buffers' pixels.
class WaylandOverlayWindow final : public OverlayWindow {
public:
    WaylandOverlayWindow(WaylandConnection& connection, WaylandOutput const* output,
                         std::shared_ptr<const TileImage> tile, float intensity, double tileSize,
                         SquareScaling scaling, std::shared_ptr<ShmTileBuffers> sharedBuffers);
    ~WaylandOverlayWindow() override;

    void show() override;
    void hide() override;
    void close() override;
    void setIntensity(double alpha) override;

private:
    struct Square {
        size_t tileBuffer{};
        wl_surface* surface{};
        wl_subsurface* subsurface{};
        wp_viewport* viewport{};
    };

    static void handleConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width,
                                uint32_t height);
    static void handleClosed(void* data, zwlr_layer_surface_v1*);
    static void handlePreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120);
    static void handleEnter(void* data, wl_surface*, wl_output*);
    static void handleLeave(void* data, wl_surface*, wl_output*);
    void reportPreferredScale();

    void configure(uint32_t serial, int32_t width, int32_t height);
    void layOutSquares();
    PixelsPerPoint pixelsPerPoint() const;
    void detachSquares();
    void destroySquares();
    void attachTile(Square const&);
    // The index of the buffer for that size in m_tileBuffers: one of this
    // window's, another window's, or made now from `tilePixels` (the tile
    // at the intensity, converted when first needed).
    size_t tileBufferFor(std::optional<std::vector<uint8_t>>& tilePixels, int32_t pixelWidth,
                         int32_t pixelHeight);
    void destroyTileBuffers();
    void commitAll();
    ErrorOr<wl_buffer*> makeBuffer(std::vector<uint8_t> const& pixels, int32_t width, int32_t height) const;
    // The buffer, or null once the failure is in the log.
    wl_buffer* makeBufferOrReport(std::vector<uint8_t> const& pixels, int32_t width, int32_t height) const;

    WaylandConnection& m_connection;
    std::shared_ptr<const TileImage> m_tile;
    double m_alpha;
    int32_t m_tileSize;
    SquareScaling m_scaling;
    uint32_t m_outputGlobalName{};
    wl_surface* m_surface{};
    zwlr_layer_surface_v1* m_layerSurface{};
    wp_fractional_scale_v1* m_fractionalScale{};
    uint32_t m_preferredScale120{};
    bool m_isOnOutput{false};
    wl_buffer* m_clearPixel{};
    // The tile, or the bottom-left part of it that a cut square shows, one
    // buffer per size.
    std::vector<std::shared_ptr<ShmTileBuffer>> m_tileBuffers;
    std::shared_ptr<ShmTileBuffers> m_sharedBuffers;
    std::vector<Square> m_squares;
    int32_t m_width{};
    int32_t m_height{};
    bool m_isConfigured{false};
    // Taken off the screen while an excluded application is in front.
    bool m_isHidden{false};
};

} // namespace leafshade
