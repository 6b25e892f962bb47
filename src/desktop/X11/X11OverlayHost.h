#pragma once

#include "EventLoop/EventLoop.h"
#include "Platform/OverlayPlatform.h"
#include "Support/Lifetime.h"
#include "X11/X11CompositorGuard.h"
#include "X11/X11Connection.h"
#include "X11/X11SelectionOwnerWatcher.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <xcb/xfixes.h>

namespace leafshade {

class X11OverlayWindow;

// A tile at one intensity on the server, as a window background: every
// window that shows that tile, lined up alike, at that intensity shares it,
// so it is sent once however many screens show it. The server keeps its own
// reference while a window uses it; ours goes with the last window of ours
// that holds it.
class X11Background {
public:
    X11Background(X11Connection& connection, std::shared_ptr<const TileImage> tile, int64_t firstRow,
                  double alpha, xcb_pixmap_t pixmap)
        : m_connection(connection)
        , m_tile(std::move(tile))
        , m_firstRow(firstRow)
        , m_alpha(alpha)
        , m_pixmap(pixmap) {}
    ~X11Background();
    X11Background(const X11Background&) = delete;
    X11Background& operator=(const X11Background&) = delete;

    xcb_pixmap_t pixmap() const { return m_pixmap; }
    bool shows(const TileImage* tile, int64_t firstRow, double alpha) const {
        return m_tile.get() == tile && m_firstRow == firstRow && m_alpha == alpha;
    }

private:
    X11Connection& m_connection;
    std::shared_ptr<const TileImage> m_tile;
    int64_t m_firstRow;
    double m_alpha;
    xcb_pixmap_t m_pixmap;
};

// Makes the overlay windows on X11 and knows whether they can be shown.
//
// Translucency on X11 needs a compositing manager; without one a window with
// an alpha channel shows opaque and would hide the screen. The compositor is
// whoever owns the selection _NET_WM_CM_S<screen>; XFixes tells us the moment
// that changes. Owning the selection is not compositing yet, though: a
// compositor takes it before it redirects the windows and paints, and one
// may stop compositing for a while without letting go (picom's
// unredir-if-possible, under a full-screen window). So a window is mapped
// with an empty shape, which the server draws as nothing, and gets its full
// shape only once a compositor has redirected it. The server tells no one
// when a compositor redirects a window, so whether it has is asked, for all
// waiting windows in one round trip; while some still wait (a compositor
// starting up) the host asks again on a short timer, for a few seconds at
// most; once every window is shown nothing is polled. A compositor that has
// unredirected the screen redirects it again only for a window it has seen
// draw, which an empty shape never does: each question draws one pixel of
// each waiting window for it, where the server shows nothing (see
// areComposited()).
//
// Taken off the screen (an excluded application in front), a window stays
// mapped and only gets its empty shape back: nothing of it is drawn, with a
// compositor or without, and putting it back on the screen costs that one
// question, not a new map. Under XWayland it is unmapped instead (see
// HiddenWindows).
//
// When a compositor dies the server draws the windows itself at once, before
// we can hear of it. While any window is shown we therefore keep a claim on
// the compositor's overlay window, which covers the screen: it stays up on
// the compositor's last frame until our windows are emptied. The claim is
// held by an X11CompositorGuard, which empties the windows and lets go from
// its own thread, however busy the main loop, and before the process stops
// on SIGTSTP.
//
// The windows are override-redirect: the window manager never manages them,
// so they never get focus, sit on every desktop, stay out of taskbars, pagers
// and the window switcher, get no frame, shadow or animation from it, and
// a full-screen client cannot push them below. A window manager still raises
// its own frames to the top of the stack now and then; when one lands above
// an overlay window, the overlay windows are raised again.
class X11OverlayHost final : public OverlayHost {
public:
    // How a window taken off the screen is kept.
    enum class HiddenWindows {
        // Mapped, with an empty shape.
        stayMapped,
        // Unmapped. Under XWayland a window whose shape is emptied and given
        // back while it stays mapped goes on taking the pointer there, its
        // input shape notwithstanding (seen under GNOME Shell: the top bar
        // no longer answers clicks); a new map reads the input shape again.
        unmapped,
    };

    X11OverlayHost(X11Connection& connection, EventLoop& loop, HiddenWindows hiddenWindows);
    ~X11OverlayHost() override;

    OverlayAvailability availability() const override;
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_availabilityChanged.connect(std::move(handler));
    }
    std::unique_ptr<OverlayWindow> makeWindow(const Screen& screen, std::shared_ptr<const TileImage> tile,
                                              float intensity, double tileSize) override;

    // A window the server refused keeps the overlay paused until the screens
    // or the compositor change; the screens' change rebuilds the overlay
    // anyway, so this says nothing.
    void retryFailedWindows() { m_windowFailure.reset(); }

private:
    friend class X11OverlayWindow;
    void noteWindowFailure(const X11Error& error);
    // The windows among these that a compositor has, asked in one round
    // trip.
    std::vector<bool> areComposited(const std::vector<xcb_window_t>& windows);
    // The background for a window that tall showing the tile at the
    // intensity: one already on the server, or the tile sent now. Sent
    // with `checked`, the requests to check are added to it; without, they
    // are sent unchecked and their errors come later (watchRequests()).
    // `firstSequence` is that of the first request sent, if any.
    std::shared_ptr<X11Background> backgroundFor(const std::shared_ptr<const TileImage>& tile,
                                                 double intensity, int64_t windowHeight,
                                                 X11Connection::CheckedRequests* checked,
                                                 std::optional<uint32_t>& firstSequence);
    // Requests sent without waiting for their answers: an error for any of
    // them pauses the overlay, as a window the server refused does, once
    // it is read.
    void watchRequests(uint32_t first, uint32_t last);
    void handleRequestError(const X11Error& error, uint32_t sequence);
    // Forgets the watched requests the server is past at `sequence`: those
    // before it, and with `including`, the one of that number too.
    void forgetWatchedBefore(uint32_t sequence, bool including);
    void handleEvent(const xcb_generic_event_t& event);
    void setCompositorOwner(xcb_window_t owner);
    // Tells the guard, without waiting, that no window shows any more.
    void releaseAfterOurRequests();
    bool isOverlayWindow(xcb_window_t window) const;
    void raiseOverlayWindows();
    void forget(X11OverlayWindow* window) { std::erase(m_windows, window); }
    // Keeps a claim on the compositor's overlay while any window is shown.
    void updateOverlayHold();
    // Shows every window that waits and is now composited; asks again later
    // while any still waits.
    void revealComposited();
    void watchForComposition();
    // After a stop: the guard emptied the shown windows; they show again
    // once composited.
    void resumed();
    // The selection's owner left windows uncomposited for long: it holds the
    // selection without compositing (or has stopped). The overlay pauses,
    // and a hidden window of ours is looked at ever more rarely until one
    // composites it.
    void suspectNoCompositing();
    void probeCompositing();
    void stopProbe();

    X11Connection& m_connection;
    EventLoop& m_loop;
    HiddenWindows m_hiddenWindows;
    bool m_hasComposite{false};
    // Whose settings the remedy for a missing compositor names.
    DesktopFamily m_desktop{desktopFamily(currentDesktop())};
    static std::string_view currentDesktop() {
        char const* value = std::getenv("XDG_CURRENT_DESKTOP");
        return value ? value : "";
    }
    bool m_isHoldingCompositorOverlay{false};
    // The empty region, for the input shape of every window and the bounding
    // shape of those not yet shown.
    xcb_xfixes_region_t m_emptyRegion;
    // One pixel in the top-left corner, drawn where no one sees it for a
    // compositor that waits for a window to draw (see areComposited()).
    xcb_xfixes_region_t m_onePixelRegion;
    Subscription m_compositionPoll;
    std::chrono::steady_clock::time_point m_waitingSince;
    // Asks about every window shown in one turn in the next, together.
    CoalescedTask m_reveal;
    X11SelectionOwnerWatcher m_compositor;
    Subscription m_compositorObservation;
    xcb_window_t m_compositorOwner{XCB_NONE};
    uint64_t m_releaseMarkers{0};
    // A window with nothing to show that a compositor redirects like any
    // other, mapped while the probe runs; made when first needed.
    xcb_window_t m_probeWindow{XCB_NONE};
    bool m_isNotCompositing{false};
    Subscription m_compositingProbe;
    std::chrono::milliseconds m_probeInterval{0};
    std::vector<X11OverlayWindow*> m_windows;
    std::vector<std::weak_ptr<X11Background>> m_backgrounds;
    // The sequence numbers, first and last, of the unchecked requests whose
    // errors matter, oldest first; forgotten once the server is past them.
    std::deque<std::pair<uint32_t, uint32_t>> m_watchedRequests;
    Subscription m_requestErrorObservation;
    std::optional<X11Error> m_windowFailure;
    Lifetime m_lifetime;
    Subscription m_eventObservation;
    Signal<> m_availabilityChanged;
    // None where it could not start; the claim is then held here.
    std::unique_ptr<X11CompositorGuard> m_guard;
};

class X11OverlayWindow final : public OverlayWindow {
public:
    enum class Presence {
        unmapped,
        // Mapped with an empty shape, off the screen until asked back.
        hidden,
        // Mapped with an empty shape, until the compositor has it.
        waitingForCompositor,
        shown,
    };

    X11OverlayWindow(X11OverlayHost& host, xcb_window_t window, std::shared_ptr<const TileImage> tile,
                     std::shared_ptr<X11Background> background, float intensity, int64_t height);
    ~X11OverlayWindow() override;

    void show() override;
    void hide() override;
    void withdraw() override;
    void close() override;
    void setIntensity(double alpha) override;

    xcb_window_t id() const { return m_window; }
    Presence presence() const { return m_presence; }
    void raise();
    // Counts the window as shown; the host gives it its full shape once the
    // claim is in place.
    void reveal() { m_presence = Presence::shown; }
    // Back to an empty shape, waiting for the compositor again or hidden.
    void conceal(Presence presence = Presence::waitingForCompositor);

private:
    X11OverlayHost& m_host;
    xcb_window_t m_window;
    // Kept to make the background again when the intensity changes.
    std::shared_ptr<const TileImage> m_tile;
    // Held so that the other windows of the same tile and intensity find it.
    std::shared_ptr<X11Background> m_background;
    double m_alpha;
    int64_t m_height;
    Presence m_presence{Presence::unmapped};
};

} // namespace leafshade
