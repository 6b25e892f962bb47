#include "X11/X11OverlayHost.h"

#include "Overlay/TilePixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace leafshade {

namespace {

using namespace std::chrono_literals;

// How often a waiting window asks whether it is composited yet: often while
// a compositor is likely starting up, rarely once one has held the selection
// for long without compositing.
constexpr auto quickPollInterval = 10ms;
constexpr auto quickPollPeriod = 5s;
// After that, whether the selection's owner composites at all is asked of a
// hidden window, first after a second, then at doubling intervals up to
// half a minute: a program that holds the selection and never composites
// costs a couple of wake-ups a minute.
constexpr auto firstProbeInterval = 1000ms;
constexpr auto longestProbeInterval = 30000ms;

// The first row of the tile to send so that, repeated from the window's
// top-left corner, whole squares sit on the window's bottom edge: the grid
// is anchored at the bottom-left corner, and only the top row of squares is
// cut.
int64_t firstRowFor(const TileImage& tile, int64_t windowHeight) {
    return (tile.size - windowHeight % tile.size) % tile.size;
}

// Whether sequence number `a` comes after `b`, across the wrap at 2^32.
bool isAfter(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}

void setCardinals(X11Connection& connection, xcb_window_t window, std::string_view property,
                  std::vector<uint32_t> const& values) {
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, connection.atom(property),
                        XCB_ATOM_CARDINAL, 32, static_cast<uint32_t>(values.size()), values.data());
}

void setAtoms(X11Connection& connection, xcb_window_t window, std::string_view property,
              std::initializer_list<std::string_view> names) {
    std::vector<xcb_atom_t> atoms;
    for (auto name : names)
        atoms.push_back(connection.atom(name));
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, connection.atom(property),
                        XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()), atoms.data());
}

void setText(X11Connection& connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             std::string_view text) {
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<uint32_t>(text.size()), text.data());
}

} // namespace

X11OverlayHost::X11OverlayHost(X11Connection& connection, EventLoop& loop, HiddenWindows hiddenWindows)
    : m_connection(connection)
    , m_loop(loop)
    , m_hiddenWindows(hiddenWindows)
    , m_emptyRegion(xcb_generate_id(connection.get()))
    , m_onePixelRegion(xcb_generate_id(connection.get()))
    , m_reveal(connection.mainQueue(), [this] { revealComposited(); })
    , m_compositor(connection, "_NET_WM_CM_S" + std::to_string(connection.screenNumber())) {
    auto* c = m_connection.get();
    // Every atom the windows are given, in one round trip.
    m_connection.internAtoms(
        {"_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_STATE",
         "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
         "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP", "_NET_WM_PID", "_NET_WM_BYPASS_COMPOSITOR",
         "_COMPTON_SHADOW", "_KDE_NET_WM_SKIP_CLOSE_ANIMATION", "_NET_WM_WINDOW_OPACITY",
         X11CompositorGuard::releaseMarkerAtom});
    // Without Composite there is no compositor, so no window is ever shown.
    // The compositor's overlay window came with version 0.3.
    if (auto const* composite = xcb_get_extension_data(c, &xcb_composite_id);
        composite && composite->present) {
        auto version = m_connection.reply(xcb_composite_query_version_reply,
                                          xcb_composite_query_version(c, 0, 4), "asking for Composite");
        m_hasComposite = version && (version->major_version > 0 || version->minor_version >= 3);
    }
    xcb_xfixes_create_region(c, m_emptyRegion, 0, nullptr);
    xcb_rectangle_t const onePixel{0, 0, 1, 1};
    xcb_xfixes_create_region(c, m_onePixelRegion, 1, &onePixel);
    // Maps and restacks of the other top-level windows, to stay above them.
    m_connection.selectRootEvents(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    m_eventObservation =
        m_connection.onEvent([this](const xcb_generic_event_t& event) { handleEvent(event); });
    m_requestErrorObservation = m_connection.onRequestError(
        [this](const X11Error& error, uint32_t sequence) { handleRequestError(error, sequence); });
    m_compositorOwner = m_compositor.owner();
    m_compositorObservation =
        m_compositor.onOwnerChange([this] { setCompositorOwner(m_compositor.owner()); });
    if (m_hasComposite) {
        m_guard = X11CompositorGuard::start(m_connection.mainQueue(), [this, alive = m_lifetime.watch()] {
            if (alive)
                resumed();
        });
    }
}

void X11OverlayHost::resumed() {
    for (auto* window : m_windows) {
        if (window->presence() == X11OverlayWindow::Presence::shown)
            window->conceal();
    }
    m_connection.flush();
    watchForComposition();
}

X11OverlayHost::~X11OverlayHost() {
    m_lifetime.end();
    if (m_probeWindow != XCB_NONE)
        xcb_destroy_window(m_connection.get(), m_probeWindow);
    xcb_xfixes_destroy_region(m_connection.get(), m_emptyRegion);
    xcb_xfixes_destroy_region(m_connection.get(), m_onePixelRegion);
    m_connection.flush();
}

OverlayAvailability X11OverlayHost::availability() const {
    using Cause = PauseReason::Cause;
    if (m_compositorOwner == XCB_NONE)
        return {.isAvailable = false,
                .reason = PauseReason{.cause = Cause::noCompositor, .desktop = m_desktop}};
    if (m_isNotCompositing)
        return {.isAvailable = false,
                .reason = PauseReason{.cause = Cause::compositorNotTranslucent, .desktop = m_desktop}};
    if (m_windowFailure)
        return {.isAvailable = false,
                .reason =
                    PauseReason{.cause = Cause::overlayWindowFailed, .detail = m_windowFailure->name()}};
    return {.isAvailable = true, .reason = {}};
}

void X11OverlayHost::setCompositorOwner(xcb_window_t owner) {
    // Whatever composited the windows so far may stop at any moment. Hide
    // them first, before anyone hears of the change (the windows are rebuilt
    // in a later turn); they show again once composited.
    bool isAnyConcealed = false;
    for (auto* window : m_windows) {
        if (window->presence() == X11OverlayWindow::Presence::shown) {
            window->conceal();
            isAnyConcealed = true;
        }
    }
    if (isAnyConcealed) {
        m_connection.flush();
        watchForComposition();
    }
    auto before = availability();
    m_compositorOwner = owner;
    // A new compositor is a fresh start for windows the server refused, and
    // gets its own chance to composite.
    m_windowFailure.reset();
    stopProbe();
    if (availability() != before)
        m_availabilityChanged.emit();
}

void X11OverlayHost::noteWindowFailure(const X11Error& error) {
    if (m_windowFailure)
        return;
    m_windowFailure = error;
    // Told in a later turn: the caller is in the middle of a rebuild, which
    // the news would start again from inside.
    m_connection.mainQueue().post([this, alive = m_lifetime.watch()] {
        if (alive && m_windowFailure)
            m_availabilityChanged.emit();
    });
}

bool X11OverlayHost::isOverlayWindow(xcb_window_t window) const {
    return std::ranges::any_of(m_windows, [window](auto* overlay) { return overlay->id() == window; });
}

void X11OverlayHost::raiseOverlayWindows() {
    for (auto* window : m_windows)
        window->raise();
}

std::vector<bool> X11OverlayHost::areComposited(const std::vector<xcb_window_t>& windows) {
    std::vector<bool> result(windows.size(), false);
    if (!m_hasComposite || windows.empty())
        return result;
    auto* c = m_connection.get();
    // The server itself redirects every window with an alpha channel and
    // draws it on the screen, opaque, as long as no compositor has claimed
    // it; so whether the window is redirected says nothing. Only one client
    // may redirect a window by hand, and a compositor does: asking to do so
    // fails with BadAccess while one has it. Should the request succeed, it
    // is undone before any other client is served, so a compositor starting
    // meanwhile never finds the window taken. All windows are asked at once:
    // the grab lasts one round trip.
    xcb_grab_server(c);
    X11Connection::CheckedRequests asked;
    for (auto window : windows)
        asked.emplace_back(xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_MANUAL),
                           "asking whether a compositor has the overlay");
    // The last answer first, so the others are in by then.
    std::vector<std::optional<X11Error>> errors(windows.size());
    errors.back() = m_connection.check(asked.back().first, asked.back().second, ExpectedX11Errors::any);
    for (size_t i = 0; i + 1 < windows.size(); ++i)
        errors[i] = m_connection.check(asked[i].first, asked[i].second, ExpectedX11Errors::any);
    for (size_t i = 0; i < windows.size(); ++i) {
        result[i] = errors[i] && errors[i]->code == XCB_ACCESS;
        if (errors[i])
            continue;
        // Not composited. A compositor that has stopped compositing for
        // now (unredirected the screen under a full-screen window) starts
        // again once a window it would paint maps on top; it paints only
        // windows whose contents it has seen drawn, and ours, with their
        // empty shape, have never drawn anything. One pixel of the window
        // is drawn for it while the window is still redirected by us: the
        // server puts nothing of it on the screen, but reports the drawing
        // to the compositor. The shape is empty again before the redirect
        // ends, inside the grab, so no other client ever sees the window
        // with a shape and the server never draws it.
        xcb_xfixes_set_window_shape_region(c, windows[i], XCB_SHAPE_SK_BOUNDING, 0, 0, m_onePixelRegion);
        xcb_xfixes_set_window_shape_region(c, windows[i], XCB_SHAPE_SK_BOUNDING, 0, 0, m_emptyRegion);
        xcb_composite_unredirect_window(c, windows[i], XCB_COMPOSITE_REDIRECT_MANUAL);
    }
    xcb_ungrab_server(c);
    xcb_flush(c);
    return result;
}

void X11OverlayHost::updateOverlayHold() {
    std::vector<xcb_window_t> shown;
    for (auto* window : m_windows) {
        if (window->presence() == X11OverlayWindow::Presence::shown)
            shown.push_back(window->id());
    }
    if (m_guard) {
        if (shown.empty()) {
            if (m_isHoldingCompositorOverlay)
                releaseAfterOurRequests();
            m_isHoldingCompositorOverlay = false;
            return;
        }
        m_isHoldingCompositorOverlay = true;
        m_guard->setShownWindows(std::move(shown));
        return;
    }
    bool const isAnyShown = !shown.empty();
    if (isAnyShown == m_isHoldingCompositorOverlay || !m_hasComposite)
        return;
    auto* c = m_connection.get();
    // The compositor paints into a window of the server's that covers the
    // screen. While we keep a claim on it, it outlives a compositor that
    // dies and hides, frozen on its last frame, what the server paints
    // meanwhile, until we hear of the death and have emptied our windows.
    if (isAnyShown)
        xcb_discard_reply(c, xcb_composite_get_overlay_window(c, m_connection.root()).sequence);
    else
        xcb_composite_release_overlay_window(c, m_connection.root());
    m_isHoldingCompositorOverlay = isAnyShown;
}

void X11OverlayHost::releaseAfterOurRequests() {
    // The guard's connection is not ordered with ours: the server must have
    // emptied or removed our windows before the claim goes. A property
    // change of the guard's window, sent after those requests, tells the
    // guard when the server has got that far.
    auto const window = m_guard->releaseMarkerWindow();
    if (window == XCB_NONE) {
        m_guard->setNoWindowShown(0);
        return;
    }
    uint32_t const marker = static_cast<uint32_t>(++m_releaseMarkers);
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, window,
                        m_connection.atom(X11CompositorGuard::releaseMarkerAtom), XCB_ATOM_CARDINAL, 32, 1,
                        &marker);
    m_connection.flush();
    m_guard->setNoWindowShown(m_releaseMarkers);
}

void X11OverlayHost::revealComposited() {
    std::vector<X11OverlayWindow*> waiting;
    std::vector<xcb_window_t> ids;
    for (auto* window : m_windows) {
        if (window->presence() != X11OverlayWindow::Presence::waitingForCompositor)
            continue;
        waiting.push_back(window);
        ids.push_back(window->id());
    }
    auto composited = areComposited(ids);
    std::vector<X11OverlayWindow*> revealed;
    bool isAnyWaiting = false;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (composited[i])
            revealed.push_back(waiting[i]);
        else
            isAnyWaiting = true;
    }
    // The claim first: no moment in which a window shows without it.
    for (auto* window : revealed)
        window->reveal();
    updateOverlayHold();
    for (auto* window : revealed) {
        // No region means the window's own rectangle; the server paints the
        // newly visible part from the background as it widens.
        xcb_xfixes_set_window_shape_region(m_connection.get(), window->id(), XCB_SHAPE_SK_BOUNDING, 0, 0,
                                           XCB_NONE);
    }
    m_connection.flush();
    if (!isAnyWaiting) {
        m_compositionPoll = {};
        return;
    }
    if (std::chrono::steady_clock::now() - m_waitingSince >= quickPollPeriod) {
        m_compositionPoll = {};
        suspectNoCompositing();
        return;
    }
    m_compositionPoll = m_loop.startTimer(quickPollInterval, [this] { revealComposited(); });
}

void X11OverlayHost::suspectNoCompositing() {
    if (m_isNotCompositing || !m_hasComposite)
        return;
    m_isNotCompositing = true;
    auto* c = m_connection.get();
    if (m_probeWindow == XCB_NONE) {
        // Mapped, on the screen's first pixel, with empty shapes: nothing of
        // it is drawn or takes the pointer, yet a compositor sees a window
        // to paint on top once the probe has drawn for it (see
        // areComposited()), as it would see the overlay.
        m_probeWindow = xcb_generate_id(c);
        uint32_t const overrideRedirect = 1;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_probeWindow, m_connection.root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        xcb_xfixes_set_window_shape_region(c, m_probeWindow, XCB_SHAPE_SK_INPUT, 0, 0, m_emptyRegion);
        xcb_xfixes_set_window_shape_region(c, m_probeWindow, XCB_SHAPE_SK_BOUNDING, 0, 0, m_emptyRegion);
        setText(m_connection, m_probeWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Leafshade probe");
    }
    uint32_t const above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, m_probeWindow, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_map_window(c, m_probeWindow);
    m_connection.flush();
    m_probeInterval = firstProbeInterval;
    m_compositingProbe = m_loop.startTimer(m_probeInterval, [this] { probeCompositing(); });
    // Told in a later turn: this may run inside a rebuild.
    m_connection.mainQueue().post([this, alive = m_lifetime.watch()] {
        if (alive && m_isNotCompositing)
            m_availabilityChanged.emit();
    });
}

void X11OverlayHost::probeCompositing() {
    if (!m_isNotCompositing)
        return;
    if (areComposited({m_probeWindow}).front()) {
        stopProbe();
        m_availabilityChanged.emit();
        return;
    }
    m_probeInterval = std::min<std::chrono::milliseconds>(m_probeInterval * 2, longestProbeInterval);
    m_compositingProbe = m_loop.startTimer(m_probeInterval, [this] { probeCompositing(); });
}

void X11OverlayHost::stopProbe() {
    m_isNotCompositing = false;
    m_compositingProbe = {};
    // Unmapped, so that it keeps no compositor compositing.
    if (m_probeWindow != XCB_NONE) {
        xcb_unmap_window(m_connection.get(), m_probeWindow);
        m_connection.flush();
    }
}

void X11OverlayHost::watchForComposition() {
    if (m_compositionPoll.isActive() || m_reveal.isPending())
        return;
    m_waitingSince = std::chrono::steady_clock::now();
    // In the next turn: every window shown in this one (one per monitor) is
    // asked about in the same round trip.
    m_reveal.request();
    // The guard takes the claim meanwhile, so the windows the answer shows
    // find it in place instead of waiting for it. Should none show, it goes
    // again after the pass.
    if (m_guard && m_compositorOwner != XCB_NONE && !m_isHoldingCompositorOverlay) {
        std::vector<xcb_window_t> announced;
        for (auto* window : m_windows) {
            if (window->presence() != X11OverlayWindow::Presence::unmapped &&
                window->presence() != X11OverlayWindow::Presence::hidden)
                announced.push_back(window->id());
        }
        m_isHoldingCompositorOverlay = true;
        m_guard->announceShownWindows(std::move(announced));
    }
}

void X11OverlayHost::handleEvent(const xcb_generic_event_t& event) {
    // The server sent this after handling every request up to its sequence
    // number, and the errors of those before it.
    forgetWatchedBefore(event.full_sequence, true);
    auto type = event.response_type & 0x7f;
    if (m_windows.empty())
        return;
    // A window mapped on top of the stack, or a managed window restacked
    // directly above one of ours (raising a window to the top puts it right
    // above our topmost one), covers the overlay; put the overlay back on
    // top. Restacks of override-redirect windows are left alone: another
    // program that keeps itself on top the same way would otherwise raise
    // against us forever. Our own raises only move our windows, so they
    // never trigger this again.
    if (type == XCB_MAP_NOTIFY) {
        auto const& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
        if (map.event == m_connection.root() && !isOverlayWindow(map.window))
            raiseOverlayWindows();
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        auto const& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (configure.event == m_connection.root() && !configure.override_redirect &&
            !isOverlayWindow(configure.window) && isOverlayWindow(configure.above_sibling))
            raiseOverlayWindows();
    }
}

X11Background::~X11Background() {
    xcb_free_pixmap(m_connection.get(), m_pixmap);
}

std::shared_ptr<X11Background> X11OverlayHost::backgroundFor(const std::shared_ptr<const TileImage>& tile,
                                                             double intensity, int64_t windowHeight,
                                                             X11Connection::CheckedRequests* checked,
                                                             std::optional<uint32_t>& firstSequence) {
    firstSequence.reset();
    auto const firstRow = firstRowFor(*tile, windowHeight);
    std::erase_if(m_backgrounds, [](auto const& weak) { return weak.expired(); });
    for (auto const& weak : m_backgrounds) {
        auto background = weak.lock();
        if (background->shows(tile.get(), firstRow, intensity))
            return background;
    }

    auto* c = m_connection.get();
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    auto edge = static_cast<uint16_t>(tile->size);
    auto const created = checked ? xcb_create_pixmap_checked(c, 32, pixmap, m_connection.root(), edge, edge)
                                 : xcb_create_pixmap(c, 32, pixmap, m_connection.root(), edge, edge);
    firstSequence = created.sequence;
    if (checked)
        checked->emplace_back(created, "making the tile");
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    auto pixels = tilePixelsAtIntensity(*tile, intensity,
                                        m_connection.isServerLittleEndian() ? ArgbByteOrder::littleEndian
                                                                            : ArgbByteOrder::bigEndian,
                                        firstRow);
    size_t rowBytes = static_cast<size_t>(edge) * 4;
    size_t maximumRequest = static_cast<size_t>(xcb_get_maximum_request_length(c)) * 4;
    size_t rowsPerRequest = std::max<size_t>(1, (maximumRequest - 64) / rowBytes);
    for (size_t row = 0; row < edge; row += rowsPerRequest) {
        size_t rows = std::min(rowsPerRequest, edge - row);
        auto const length = static_cast<uint32_t>(rows * rowBytes);
        auto const* data = pixels.data() + row * rowBytes;
        if (checked) {
            checked->emplace_back(xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, edge,
                                                        static_cast<uint16_t>(rows), 0,
                                                        static_cast<int16_t>(row), 0, 32, length, data),
                                  "uploading the tile");
        } else {
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, edge, static_cast<uint16_t>(rows), 0,
                          static_cast<int16_t>(row), 0, 32, length, data);
        }
    }
    xcb_free_gc(c, gc);
    auto background = std::make_shared<X11Background>(m_connection, tile, firstRow, intensity, pixmap);
    m_backgrounds.push_back(background);
    return background;
}

void X11OverlayHost::watchRequests(uint32_t first, uint32_t last) {
    // The server answers in order and an answer comes within a round trip;
    // so many changes in flight mean something else is wrong, and the log
    // has the errors anyway.
    constexpr size_t mostWatched = 64;
    if (m_watchedRequests.size() == mostWatched)
        m_watchedRequests.pop_front();
    m_watchedRequests.emplace_back(first, last);
}

void X11OverlayHost::handleRequestError(const X11Error& error, uint32_t sequence) {
    for (auto const& [first, last] : m_watchedRequests) {
        if (!isAfter(first, sequence) && !isAfter(sequence, last)) {
            // A window left at its old intensity would say one thing and
            // show another: the overlay pauses, with the server's reason.
            noteWindowFailure(error);
            break;
        }
    }
    forgetWatchedBefore(sequence, false);
}

void X11OverlayHost::forgetWatchedBefore(uint32_t sequence, bool including) {
    while (!m_watchedRequests.empty() && (isAfter(sequence, m_watchedRequests.front().second) ||
                                          (including && sequence == m_watchedRequests.front().second)))
        m_watchedRequests.pop_front();
}

std::unique_ptr<OverlayWindow> X11OverlayHost::makeWindow(const Screen& screen,
                                                          std::shared_ptr<const TileImage> tile,
                                                          float intensity, double) {
    auto* c = m_connection.get();
    auto x = static_cast<int16_t>(std::lround(screen.pixelFrame.x));
    auto y = static_cast<int16_t>(std::lround(screen.pixelFrame.y));
    auto width = static_cast<uint16_t>(std::max(1L, std::lround(screen.pixelFrame.width)));
    auto height = static_cast<uint16_t>(std::max(1L, std::lround(screen.pixelFrame.height)));

    // The tile goes to the server as the window's background pixmap: the
    // server repeats it across the window and repaints it on its own, so
    // the client keeps no screen-sized buffer and has nothing to draw.
    // The tile was rendered at this screen's pixel ratio (256 points =
    // tile->size pixels), so it is shown 1:1 with no scaling and no blur.
    // The intensity is in its pixels: no compositor is trusted to fade the
    // window, and some (GNOME's) ignore an opacity set before the window
    // first shows.
    // The tile and the window are checked: a server short of memory refuses
    // them (BadAlloc), and the overlay must not count windows that do not
    // exist. All answers come back in one round trip.
    // Windows of one tile share its upload (see X11Background).
    X11Connection::CheckedRequests checked;
    std::optional<uint32_t> firstSequence;
    auto background = backgroundFor(tile, intensity, height, &checked, firstSequence);

    xcb_window_t window = xcb_generate_id(c);
    // Value order follows the mask bits.
    uint32_t const values[] = {background->pixmap(), 0, 1, 0, m_connection.argbColormap()};
    checked.emplace_back(xcb_create_window_checked(c, 32, window, m_connection.root(), x, y, width, height, 0,
                                                   XCB_WINDOW_CLASS_INPUT_OUTPUT, m_connection.argbVisual(),
                                                   XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL |
                                                       XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                                                       XCB_CW_COLORMAP,
                                                   values),
                         "making an overlay window");
    m_connection.flush();
    if (auto failure = m_connection.checkAll(checked)) {
        xcb_destroy_window(c, window);
        m_connection.flush();
        noteWindowFailure(*failure);
        // An inert stand-in: the overlay is paused from the next turn on.
        return std::make_unique<X11OverlayWindow>(*this, XCB_NONE, std::move(tile), nullptr, intensity,
                                                  height);
    }

    // Click-through: an empty input region lets every click and scroll fall
    // to the window below. The empty bounding shape keeps it off the screen
    // until a compositor has it.
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, m_emptyRegion);
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_BOUNDING, 0, 0, m_emptyRegion);

    setText(m_connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Leafshade overlay");
    setText(m_connection, window, m_connection.atom("_NET_WM_NAME"), m_connection.atom("UTF8_STRING"),
            "Leafshade overlay");
    setText(m_connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
            std::string_view("leafshade\0Leafshade\0", 20));
    // The window manager ignores override-redirect windows, but compositors,
    // pagers and scripts read these to classify them: a dock-like surface on
    // every desktop, above the rest, never in a taskbar or pager, never to be
    // focused (WM_HINTS input = false).
    setAtoms(m_connection, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    setAtoms(m_connection, window, "_NET_WM_STATE",
             {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
              "_NET_WM_STATE_SKIP_PAGER"});
    setCardinals(m_connection, window, "_NET_WM_DESKTOP", {0xFFFFFFFFu});
    uint32_t const hints[9] = {1u /* InputHint */, 0u /* no input */};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    setCardinals(m_connection, window, "_NET_WM_PID", {static_cast<uint32_t>(getpid())});
    // Compositor hints: keep compositing even when the window covers the
    // whole screen (unredirecting it would drop the translucency), no shadow
    // (honoured by picom's respect-prop-shadow), no closing animation (KWin).
    setCardinals(m_connection, window, "_NET_WM_BYPASS_COMPOSITOR", {2u});
    setCardinals(m_connection, window, "_COMPTON_SHADOW", {0u});
    setCardinals(m_connection, window, "_KDE_NET_WM_SKIP_CLOSE_ANIMATION", {1u});

    // The intensity is in the pixels already; this tells compositors to
    // show them as they are. Without it some fade windows they deem
    // inactive (picom's inactive-opacity yields to this property).
    setCardinals(m_connection, window, "_NET_WM_WINDOW_OPACITY", {0xFFFFFFFFu});

    auto overlay = std::make_unique<X11OverlayWindow>(*this, window, std::move(tile), std::move(background),
                                                      intensity, height);
    m_windows.push_back(overlay.get());
    m_connection.flush();
    return overlay;
}

X11OverlayWindow::X11OverlayWindow(X11OverlayHost& host, xcb_window_t window,
                                   std::shared_ptr<const TileImage> tile,
                                   std::shared_ptr<X11Background> background, float intensity, int64_t height)
    : m_host(host)
    , m_window(window)
    , m_tile(std::move(tile))
    , m_background(std::move(background))
    , m_alpha(std::clamp(static_cast<double>(intensity), 0.0, 1.0))
    , m_height(height) {}

X11OverlayWindow::~X11OverlayWindow() {
    close();
}

void X11OverlayWindow::show() {
    if (m_window == XCB_NONE)
        return;
    if (m_presence == Presence::unmapped)
        xcb_map_window(m_host.m_connection.get(), m_window);
    if (m_presence != Presence::shown)
        m_presence = Presence::waitingForCompositor;
    raise();
    m_host.m_connection.flush();
    if (m_presence == Presence::waitingForCompositor)
        m_host.watchForComposition();
}

void X11OverlayWindow::raise() {
    if (m_window == XCB_NONE)
        return;
    uint32_t const above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_host.m_connection.get(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void X11OverlayWindow::conceal(Presence presence) {
    bool const wasShown = m_presence == Presence::shown;
    m_presence = presence;
    if (!wasShown)
        return;
    xcb_xfixes_set_window_shape_region(m_host.m_connection.get(), m_window, XCB_SHAPE_SK_BOUNDING, 0, 0,
                                       m_host.m_emptyRegion);
    m_host.updateOverlayHold();
}

// Where it may, the window stays mapped: an empty shape keeps it off the
// screen as surely, and coming back then needs no new map.
void X11OverlayWindow::hide() {
    if (m_window == XCB_NONE || m_presence == Presence::unmapped || m_presence == Presence::hidden)
        return;
    conceal(Presence::hidden);
    if (m_host.m_hiddenWindows == X11OverlayHost::HiddenWindows::unmapped) {
        xcb_unmap_window(m_host.m_connection.get(), m_window);
        m_presence = Presence::unmapped;
    }
    m_host.m_connection.flush();
}

// An empty window that stays mapped is still the topmost window to a
// compositor, which then goes on compositing the full-screen window below.
void X11OverlayWindow::withdraw() {
    if (m_window == XCB_NONE || m_presence == Presence::unmapped)
        return;
    conceal(Presence::hidden);
    xcb_unmap_window(m_host.m_connection.get(), m_window);
    m_presence = Presence::unmapped;
    m_host.m_connection.flush();
}

void X11OverlayWindow::close() {
    if (m_window == XCB_NONE)
        return;
    m_presence = Presence::unmapped;
    m_host.forget(this);
    xcb_destroy_window(m_host.m_connection.get(), m_window);
    m_background.reset();
    // Only once the window is gone may the compositor's overlay go.
    m_host.updateOverlayHold();
    m_host.m_connection.flush();
    m_window = XCB_NONE;
}

void X11OverlayWindow::setIntensity(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (m_window == XCB_NONE || alpha == m_alpha)
        return;
    m_alpha = alpha;
    // A new background with the tile's pixels scaled again (the texture is
    // not rendered again), shared with the other windows of this tile, then
    // one repaint from it: the compositor sees the whole window change at
    // once. Drawing into the old background instead is not allowed once a
    // window uses it. Nothing waits for the server: a slider sends many
    // changes, and an error among them still pauses the overlay when read.
    auto* c = m_host.m_connection.get();
    std::optional<uint32_t> firstSequence;
    m_background = m_host.backgroundFor(m_tile, m_alpha, m_height, nullptr, firstSequence);
    auto const pixmap = m_background->pixmap();
    auto const changed = xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXMAP, &pixmap);
    auto const cleared = xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
    m_host.watchRequests(firstSequence.value_or(changed.sequence), cleared.sequence);
    m_host.m_connection.flush();
}

} // namespace leafshade
