#include "Wayland/WaylandOverlayHost.h"

#include "EventLoop/SourceFailure.h"
#include "EventLoop/UniqueFd.h"
#include "Overlay/TilePixels.h"
#include "fractional-scale-v1-client-protocol.h"
#include "layer-shell-subset-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>

namespace leafshade {

namespace {

constexpr char const* layerNamespace = "leafshade-overlay";

void setEmptyInputRegion(WaylandConnection& connection, wl_surface* surface) {
    wl_region* empty = wl_compositor_create_region(connection.compositor());
    wl_surface_set_input_region(surface, empty);
    wl_region_destroy(empty);
}

void damageAll(WaylandConnection& connection, wl_surface* surface) {
    if (connection.compositorVersion() >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
        wl_surface_damage_buffer(surface, 0, 0, INT32_MAX, INT32_MAX);
    else
        wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
}

// wl_shm's ARGB8888 is little-endian on every machine.
std::vector<uint8_t> shmPixels(const TileImage& tile, double alpha) {
    return tilePixelsAtIntensity(tile, alpha, ArgbByteOrder::littleEndian);
}

} // namespace

std::unique_ptr<OverlayWindow> WaylandOverlayHost::makeWindow(const Screen& screen,
                                                              std::shared_ptr<const TileImage> tile,
                                                              float intensity, double tileSize) {
    WaylandOutput const* output = nullptr;
    for (auto const* candidate : m_connection.outputs()) {
        if (candidate->name == screen.name)
            output = candidate;
    }
    // The tile was rendered at the screen's scale, so one tile pixel is one
    // output pixel: through a viewport where the compositor takes any
    // scale, otherwise at the integer buffer scale.
    SquareScaling scaling;
    if (m_connection.offersFractionalScale()) {
        scaling.kind = SquareScaling::Kind::Viewport;
    } else {
        auto scale = static_cast<int>(std::lround(screen.scale));
        scaling.bufferScale = scale >= 1 && tile->size % scale == 0 ? scale : 1;
    }
    return std::make_unique<WaylandOverlayWindow>(m_connection, output, std::move(tile), intensity, tileSize,
                                                  scaling, m_tileBuffers);
}

ShmTileBuffer::~ShmTileBuffer() {
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
}

WaylandOverlayWindow::WaylandOverlayWindow(WaylandConnection& connection, WaylandOutput const* output,
                                           std::shared_ptr<const TileImage> tile, float intensity,
                                           double tileSize, SquareScaling scaling,
                                           std::shared_ptr<ShmTileBuffers> sharedBuffers)
    : m_connection(connection)
    , m_tile(std::move(tile))
    , m_alpha(std::clamp(static_cast<double>(intensity), 0.0, 1.0))
    , m_tileSize(std::max(1, static_cast<int32_t>(std::lround(tileSize))))
    , m_scaling(scaling)
    , m_sharedBuffers(std::move(sharedBuffers)) {
    // An output that went away in the meantime gets no surface; the screen
    // change on its way rebuilds the overlay anyway.
    if (!output)
        return;
    m_outputGlobalName = output->globalName;
    m_surface = wl_compositor_create_surface(m_connection.compositor());
    setEmptyInputRegion(m_connection, m_surface);
    m_layerSurface =
        zwlr_layer_shell_v1_get_layer_surface(m_connection.layerShell(), m_surface, output->output,
                                              ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, layerNamespace);
    static constexpr zwlr_layer_surface_v1_listener listener{.configure = handleConfigure,
                                                             .closed = handleClosed};
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &listener, this);
    // The whole output, asked for by anchoring to every edge with no size.
    zwlr_layer_surface_v1_set_anchor(
        m_layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(m_layerSurface, 0, 0);
    // -1: cover panels and docks too, and move nothing out of the way.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface, 0);
    // The compositor tells the layer surface which scale it would like; the
    // squares follow their parent's.
    if (m_scaling.kind == SquareScaling::Kind::Viewport) {
        m_fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            m_connection.fractionalScaleManager(), m_surface);
        static constexpr wp_fractional_scale_v1_listener scaleListener{.preferred_scale =
                                                                           handlePreferredScale};
        wp_fractional_scale_v1_add_listener(m_fractionalScale, &scaleListener, this);
        static constexpr wl_surface_listener surfaceListener{
            .enter = handleEnter,
            .leave = handleLeave,
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
            // Headers from wayland 1.22 on list the surface's version 6
            // events too. The compositor is bound at version 4 at most, so
            // they never come, but a listener has no empty slots: a missing
            // one aborts the program if the bound version is ever raised.
            .preferred_buffer_scale = [](void*, wl_surface*, int32_t) {},
            .preferred_buffer_transform = [](void*, wl_surface*, uint32_t) {},
#endif
        };
        wl_surface_add_listener(m_surface, &surfaceListener, this);
    }
}

WaylandOverlayWindow::~WaylandOverlayWindow() {
    close();
}

void WaylandOverlayWindow::handleConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial,
                                           uint32_t width, uint32_t height) {
    static_cast<WaylandOverlayWindow*>(data)->configure(serial, static_cast<int32_t>(width),
                                                        static_cast<int32_t>(height));
}

void WaylandOverlayWindow::handleClosed(void* data, zwlr_layer_surface_v1*) {
    // The compositor took the surface away (its output is gone); the screen
    // change that follows rebuilds the overlay.
    static_cast<WaylandOverlayWindow*>(data)->close();
}

void WaylandOverlayWindow::handlePreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120) {
    auto* window = static_cast<WaylandOverlayWindow*>(data);
    window->m_preferredScale120 = scale120;
    window->reportPreferredScale();
}

void WaylandOverlayWindow::handleEnter(void* data, wl_surface*, wl_output*) {
    auto* window = static_cast<WaylandOverlayWindow*>(data);
    window->m_isOnOutput = true;
    window->reportPreferredScale();
}

void WaylandOverlayWindow::handleLeave(void*, wl_surface*, wl_output*) {}

// The scale the compositor prefers goes to the screens, and a scale other
// than the one the tile was rendered at rebuilds the overlay as any change
// of scale does. Only once the surface is on its output: before that a
// compositor may offer a default (KWin says 1), and taking it would
// rebuild the overlay at that scale, then back, again and again.
void WaylandOverlayWindow::reportPreferredScale() {
    if (m_isOnOutput && m_preferredScale120 > 0)
        m_connection.notePreferredScale(m_outputGlobalName, m_preferredScale120);
}

void WaylandOverlayWindow::show() {
    if (!m_layerSurface)
        return;
    bool const wasHidden = std::exchange(m_isHidden, false);
    if (m_isConfigured && wasHidden) {
        for (auto const& square : m_squares)
            attachTile(square);
        commitAll();
        return;
    }
    // The first commit carries no buffer: the compositor answers with the
    // surface's size, and the squares are laid out then.
    wl_surface_commit(m_surface);
    m_connection.flush();
}

// Hidden, the layer surface keeps its transparent pixel and only the squares
// lose their buffer, which unmaps them. Taking the layer surface's own
// buffer away would unmap it only on some compositors (not on sway 1.7),
// and showing it again would then need a new round of configuration.
void WaylandOverlayWindow::hide() {
    if (!m_layerSurface || m_isHidden)
        return;
    m_isHidden = true;
    if (!m_isConfigured)
        return;
    detachSquares();
    commitAll();
}

void WaylandOverlayWindow::detachSquares() {
    for (auto const& square : m_squares)
        wl_surface_attach(square.surface, nullptr, 0, 0);
}

void WaylandOverlayWindow::close() {
    if (!m_surface)
        return;
    destroySquares();
    if (m_fractionalScale)
        wp_fractional_scale_v1_destroy(m_fractionalScale);
    zwlr_layer_surface_v1_destroy(m_layerSurface);
    wl_surface_destroy(m_surface);
    if (m_clearPixel)
        wl_buffer_destroy(m_clearPixel);
    destroyTileBuffers();
    m_fractionalScale = nullptr;
    m_layerSurface = nullptr;
    m_surface = nullptr;
    m_clearPixel = nullptr;
    m_connection.flush();
}

void WaylandOverlayWindow::configure(uint32_t serial, int32_t width, int32_t height) {
    zwlr_layer_surface_v1_ack_configure(m_layerSurface, serial);
    bool isNewSize = !m_isConfigured || width != m_width || height != m_height;
    m_isConfigured = true;
    m_width = std::max(1, width);
    m_height = std::max(1, height);
    if (!m_clearPixel) {
        std::vector<uint8_t> const transparent(4, 0);
        m_clearPixel = makeBufferOrReport(transparent, 1, 1);
    }
    // The pixel stays 1x1 in the corner: stretched over the output it would
    // cost a software compositor a scaled blend of every pixel, every frame,
    // for nothing. Subsurfaces may reach beyond their parent, so the squares
    // still cover the whole output.
    wl_surface_attach(m_surface, m_clearPixel, 0, 0);
    damageAll(m_connection, m_surface);
    if (isNewSize)
        layOutSquares();
    if (m_isHidden)
        detachSquares();
    commitAll();
}

PixelsPerPoint WaylandOverlayWindow::pixelsPerPoint() const {
    auto const edge = static_cast<int32_t>(m_tile->size);
    if (m_scaling.kind == SquareScaling::Kind::Viewport)
        return {.tilePixels = edge, .squarePoints = m_tileSize};
    // At an integer buffer scale a square is as wide as its buffer says.
    return {.tilePixels = edge, .squarePoints = std::max(1, edge / m_scaling.bufferScale)};
}

// How many tiles wide a square is. Every subsurface costs the compositor
// some work per frame beyond its pixels (sway 1.10 with pixman: about 5% of
// a frame at one 256-pixel tile per square on a 1080p output, half that at
// two, nothing to speak of at four), while its buffers, which the
// compositor maps, grow with the width. So a square holds about a quarter of
// a million pixels: four tiles at scale 1, two at 1.25, one from 1.5 on.
int32_t tilesPerSquare(int64_t tilePixels) {
    constexpr int64_t pixelsPerSquare = 256 * 1024;
    return static_cast<int32_t>(
        std::clamp<int64_t>(pixelsPerSquare / std::max<int64_t>(1, tilePixels * tilePixels), 1, 4));
}

void WaylandOverlayWindow::layOutSquares() {
    destroySquares();
    destroyTileBuffers();
    std::optional<std::vector<uint8_t>> tilePixels;
    for (GridCell const& cell :
         squareGrid(m_width, m_height, pixelsPerPoint(), tilesPerSquare(m_tile->size))) {
        Square square;
        square.tileBuffer = tileBufferFor(tilePixels, cell.pixelWidth, cell.pixelHeight);
        square.surface = wl_compositor_create_surface(m_connection.compositor());
        square.subsurface =
            wl_subcompositor_get_subsurface(m_connection.subcompositor(), square.surface, m_surface);
        setEmptyInputRegion(m_connection, square.surface);
        if (m_scaling.kind == SquareScaling::Kind::Viewport) {
            square.viewport = wp_viewporter_get_viewport(m_connection.viewporter(), square.surface);
            wp_viewport_set_destination(square.viewport, cell.width, cell.height);
        } else {
            wl_surface_set_buffer_scale(square.surface, m_scaling.bufferScale);
        }
        wl_subsurface_set_position(square.subsurface, cell.x, cell.y);
        attachTile(square);
        m_squares.push_back(square);
    }
}

size_t WaylandOverlayWindow::tileBufferFor(std::optional<std::vector<uint8_t>>& tilePixels,
                                           int32_t pixelWidth, int32_t pixelHeight) {
    for (size_t i = 0; i < m_tileBuffers.size(); ++i) {
        if (m_tileBuffers[i]->pixelWidth() == pixelWidth && m_tileBuffers[i]->pixelHeight() == pixelHeight)
            return i;
    }
    std::erase_if(*m_sharedBuffers, [](auto const& weak) { return weak.expired(); });
    for (auto const& weak : *m_sharedBuffers) {
        auto shared = weak.lock();
        if (shared->shows(m_tile.get(), m_alpha, pixelWidth, pixelHeight)) {
            m_tileBuffers.push_back(std::move(shared));
            return m_tileBuffers.size() - 1;
        }
    }
    if (!tilePixels)
        tilePixels = shmPixels(*m_tile, m_alpha);
    auto const edge = static_cast<int32_t>(m_tile->size);
    bool const isWhole = pixelWidth == edge && pixelHeight == edge;
    wl_buffer* buffer =
        makeBufferOrReport(isWhole ? *tilePixels : tileCorner(*tilePixels, edge, pixelWidth, pixelHeight),
                           pixelWidth, pixelHeight);
    auto made = std::make_shared<ShmTileBuffer>(m_tile, m_alpha, pixelWidth, pixelHeight, buffer);
    m_sharedBuffers->push_back(made);
    m_tileBuffers.push_back(std::move(made));
    return m_tileBuffers.size() - 1;
}

void WaylandOverlayWindow::destroyTileBuffers() {
    m_tileBuffers.clear();
}

void WaylandOverlayWindow::destroySquares() {
    // The surface's add-ons go before the surface, as their protocols ask.
    for (auto& square : m_squares) {
        if (square.viewport)
            wp_viewport_destroy(square.viewport);
        wl_subsurface_destroy(square.subsurface);
        wl_surface_destroy(square.surface);
    }
    m_squares.clear();
}

void WaylandOverlayWindow::attachTile(Square const& square) {
    wl_surface_attach(square.surface, m_tileBuffers[square.tileBuffer]->buffer(), 0, 0);
    damageAll(m_connection, square.surface);
}

// Subsurfaces are synchronized: their commits take effect with the parent's,
// so the output changes in one frame.
void WaylandOverlayWindow::commitAll() {
    for (auto& square : m_squares)
        wl_surface_commit(square.surface);
    wl_surface_commit(m_surface);
    m_connection.flush();
}

void WaylandOverlayWindow::setIntensity(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    if (!m_surface || m_tileBuffers.empty())
        return;
    // The tile buffers are made again with their pixels scaled, and every
    // square shows its new one. The texture itself is not rendered again.
    // (The alpha modifier protocol would spare the new buffers, but a
    // factor below one costs a software compositor a masked blend of every
    // pixel in every frame, about a fifth of sway's time per frame; the
    // intensity changes seldom, frames come all the time.)
    auto previous = std::exchange(m_tileBuffers, {});
    std::optional<std::vector<uint8_t>> tilePixels;
    for (auto const& old : previous)
        tileBufferFor(tilePixels, old->pixelWidth(), old->pixelHeight());
    for (auto const& square : m_squares)
        attachTile(square);
    commitAll();
    // No longer attached to any of this window's surfaces once the parent
    // committed; gone with the last window that still shows them.
    previous.clear();
    m_connection.flush();
}

ErrorOr<wl_buffer*> WaylandOverlayWindow::makeBuffer(std::vector<uint8_t> const& pixels, int32_t width,
                                                     int32_t height) const {
    UniqueFd fd(memfd_create("leafshade-tile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.isValid())
        return Error::fromErrno("memfd_create", errno);
    auto size = static_cast<int32_t>(pixels.size());
    if (ftruncate(fd.get(), size) != 0)
        return Error::fromErrno("cannot size the tile's shared memory", errno);
    ssize_t const written = ::pwrite(fd.get(), pixels.data(), pixels.size(), 0);
    if (written < 0)
        return Error::fromErrno("cannot write the tile's shared memory", errno);
    if (written != size)
        return Error::withMessage("cannot write the tile's shared memory (short write)");
    wl_shm_pool* pool = wl_shm_create_pool(m_connection.shm(), fd.get(), size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the memory; the pool and our descriptor are not needed.
    wl_shm_pool_destroy(pool);
    return buffer;
}

wl_buffer* WaylandOverlayWindow::makeBufferOrReport(std::vector<uint8_t> const& pixels, int32_t width,
                                                    int32_t height) const {
    auto buffer = makeBuffer(pixels, width, height);
    if (buffer.isError()) {
        // The squares then show no buffer, which is nothing at all: never
        // anything opaque.
        reportFailedSource("The overlay shows nothing on this Wayland output", buffer.error());
        return nullptr;
    }
    return buffer.value();
}

} // namespace leafshade
