#pragma once

#include "DesktopEntries/DesktopEntryIndex.h"
#include "Platform/Workspace.h"
#include "X11/X11Connection.h"

#include <functional>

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
// Only X11 windows are seen: under XWayland, native Wayland windows never
// become _NET_ACTIVE_WINDOW.
class X11Workspace final : public Workspace {
public:
    // Answers the current index of installed entries; it may change between
    // calls when the entries are read again.
    using IndexSource = std::function<const DesktopEntryIndex&()>;

    X11Workspace(X11Connection& connection, IndexSource index);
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

    // The installed applications changed: the active window may now be
    // matched (or no longer), so it is reported again as an activation.
    void reportActiveWindowAgain();

    // The application a window belongs to; nothing for no window or one that
    // is gone.
    std::optional<RunningApplication> applicationOf(xcb_window_t window) const;

private:
    xcb_window_t readActiveWindow() const;
    bool isOwnWindow(xcb_window_t window) const;
    bool isViewable(xcb_window_t window) const;
    void handleEvent(const xcb_generic_event_t& event);
    void follow(xcb_window_t window);

    X11Connection& m_connection;
    IndexSource m_index;
    xcb_atom_t m_activeWindowAtom;
    xcb_window_t m_activeWindow{XCB_NONE};
    // The last window other than ours that was active, for when the manager
    // names none on the way to one of ours.
    xcb_window_t m_lastOtherWindow{XCB_NONE};
    std::string m_hostName;
    Subscription m_eventObservation;
    Signal<const std::optional<RunningApplication>&> m_activated;
    Signal<> m_terminated;
};

} // namespace leafshade
