#pragma once

#include "DesktopEntries/DesktopEntryIndex.h"
#include "EventLoop/EventLoop.h"
#include "Platform/Workspace.h"
#include "X11/X11Connection.h"

#include <chrono>
#include <functional>
#include <unordered_map>

namespace leafshade {

// The frontmost application on X11: the window manager names the window
// with the focus in the root window's _NET_ACTIVE_WINDOW, and this follows
// its PropertyNotify events (no polling). A new active window is an
// activation; the active window going away (destroyed or unmapped) is a
// termination. Windows are matched to desktop entries by the rules of
// DesktopEntryIndex::identify; a transient dialog counts as the window it is
// transient for.
//
// Leafshade's own windows (its panel, the application chooser) never count
// as the application in front: opening the panel over an excluded
// application must not lift the pause the user opened it to look at. While
// one of them is active, the last other window stays the one followed.
//
// Window managers name no window for a moment on the way from one window
// to the next (openbox does on every change), and the two changes may be
// read in separate turns. Only when no window has been active for
// `focusGap` is nothing reported in front, so the overlay does not flash up
// between two excluded applications.
//
// The window in front is full screen while its _NET_WM_STATE holds
// _NET_WM_STATE_FULLSCREEN; the area it fills (in root coordinates, the
// screens' device pixels) tells which screens it covers. Changes of the
// state, and moves of a full-screen window, are followed from the window's
// own PropertyNotify and ConfigureNotify events.
//
// Only X11 windows are seen: under XWayland, native Wayland windows never
// become _NET_ACTIVE_WINDOW.
//
// A change of the active window costs one round trip (reading the root's
// property) once the window is known: what a window says about itself is
// read once, in one round trip, and kept until its PropertyNotify or
// DestroyNotify says it may have changed. The windows kept are watched for
// those events meanwhile.
class X11Workspace final : public Workspace {
public:
    // Answers the current index of installed entries; it may change between
    // calls when the entries are read again.
    using IndexSource = std::function<const DesktopEntryIndex&()>;

    static constexpr std::chrono::milliseconds focusGap{100};

    X11Workspace(X11Connection& connection, EventLoop& loop, IndexSource index);
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() const override;
    Subscription
    onDidActivateApplication(std::function<void(const std::optional<RunningApplication>&)> handler) override {
        return m_activated.connect(std::move(handler));
    }
    Subscription onDidTerminateApplication(std::function<void()> handler) override {
        return m_terminated.connect(std::move(handler));
    }

    std::optional<FullScreenWindow> frontmostFullScreenWindow() const override;
    Subscription onFullScreenChange(std::function<void()> handler) override {
        return m_fullScreenChanged.connect(std::move(handler));
    }
    std::optional<ServiceReason> fullScreenUnavailableReason() const override { return std::nullopt; }

    // The installed applications changed: the active window may now be
    // matched (or no longer), so it is reported again as an activation.
    void reportActiveWindowAgain();

    // The application a window belongs to; nothing for no window or one that
    // is gone.
    std::optional<RunningApplication> applicationOf(xcb_window_t window) const;

private:
    // What a window says about itself, as far as telling its application
    // goes.
    struct WindowFacts {
        WindowIdentity identity;
        // The window it is a dialog of, or none.
        xcb_window_t transientFor{XCB_NONE};
        // One of Leafshade's own (its panel, its chooser).
        bool isOwn{false};
    };

    xcb_window_t readActiveWindow() const;
    bool isOwnWindow(xcb_window_t window) const;
    bool isViewable(xcb_window_t window) const;
    void handleEvent(const xcb_generic_event_t& event);
    void handleStructureEvent(int type, const xcb_generic_event_t& event);
    void activeWindowChanged();
    void follow(xcb_window_t window);
    // Kept facts, or read them (and watch the window from then on); nothing
    // for no window or one that is gone.
    const WindowFacts* factsOf(xcb_window_t window) const;
    void forget(xcb_window_t window) const;

    void gapEnded();

    X11Connection& m_connection;
    EventLoop& m_loop;
    IndexSource m_index;
    xcb_atom_t m_activeWindowAtom;
    CoalescedTask m_activeWindowChanged;
    // Sequence numbers of the last reading of the active window, and of the
    // last one the followed window was brought up to date with.
    mutable unsigned int m_lastReading{0};
    unsigned int m_followedReading{0};
    bool m_hasFollowedReading{false};
    xcb_window_t m_activeWindow{XCB_NONE};
    // The last window other than ours that was active, for when the manager
    // names none on the way to one of ours.
    xcb_window_t m_lastOtherWindow{XCB_NONE};
    std::string m_hostName;
    // Mutable: a query fills it on the way.
    mutable std::unordered_map<xcb_window_t, WindowFacts> m_facts;
    Subscription m_eventObservation;
    // Running while the manager names no window and the window before is
    // still the one reported.
    Subscription m_gapTimer;
    Signal<const std::optional<RunningApplication>&> m_activated;
    Signal<> m_terminated;
    Signal<> m_fullScreenChanged;
    // Asks once a turn, however many events came.
    CoalescedTask m_fullScreenChange;
    // Whether the window in front was full screen when last asked: only
    // then does its moving matter.
    mutable bool m_wasFullScreen{false};
};

} // namespace leafshade
