#pragma once

#include "Platform/SystemTrayPresence.h"
#include "Support/Signal.h"
#include "X11/X11Connection.h"

#include <optional>
#include <string_view>

namespace leafshade {

// XFixes' report of every change of a selection's owner, on any connection:
// a hidden window of the connection's receives the notifications, and
// ownerChange() picks them out of the connection's events. The compositor
// guard uses it on its own connection, from its own thread; the watcher below
// on the main one.
class X11SelectionWatch {
public:
    // The versions of XFixes must have been asked on the connection already.
    X11SelectionWatch(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t selection,
                      uint8_t xfixesEventBase);
    ~X11SelectionWatch();
    X11SelectionWatch(const X11SelectionWatch&) = delete;
    X11SelectionWatch& operator=(const X11SelectionWatch&) = delete;

    xcb_atom_t selection() const { return m_selection; }
    // The hidden window; other notifications may be asked for on it.
    xcb_window_t window() const { return m_window; }
    // The new owner (none when it went) if the event is this selection's
    // change of owner; nothing for any other event.
    std::optional<xcb_window_t> ownerChange(const xcb_generic_event_t& event) const;

private:
    xcb_connection_t* m_connection;
    xcb_atom_t m_selection;
    uint8_t m_xfixesEventBase;
    xcb_window_t m_window;
};

// Follows who owns an X selection, such as a tray's _NET_SYSTEM_TRAY_S<n> or
// the compositor's _NET_WM_CM_S<n>. XFixes reports every change of owner as
// it happens, so nothing polls.
class X11SelectionOwnerWatcher {
public:
    X11SelectionOwnerWatcher(X11Connection& connection, std::string_view selection);
    ~X11SelectionOwnerWatcher();
    X11SelectionOwnerWatcher(const X11SelectionOwnerWatcher&) = delete;
    X11SelectionOwnerWatcher& operator=(const X11SelectionOwnerWatcher&) = delete;

    bool hasOwner() const { return m_owner != XCB_NONE; }
    xcb_window_t owner() const { return m_owner; }
    xcb_atom_t selection() const { return m_watch.selection(); }
    // Fires when the selection gains an owner or loses its owner (a new
    // owner replacing an old one fires too), while the connection's event
    // is handed out: before any later event is.
    Subscription onOwnerChange(std::function<void()> handler) const {
        return m_changed.connect(std::move(handler));
    }

private:
    void handleEvent(const xcb_generic_event_t& event);

    X11Connection& m_connection;
    X11SelectionWatch m_watch;
    xcb_window_t m_owner{XCB_NONE};
    Subscription m_eventObservation;
    Signal<> m_changed;
};

// The XEmbed tray of the connection's screen: whoever owns
// _NET_SYSTEM_TRAY_S<screen>.
class X11SystemTray final : public SystemTrayPresence {
public:
    explicit X11SystemTray(X11Connection& connection);

    bool hasTray() const override { return m_owner.hasOwner(); }
    Subscription onChange(std::function<void()> handler) const override {
        return m_owner.onOwnerChange(std::move(handler));
    }

private:
    X11SelectionOwnerWatcher m_owner;
};

} // namespace leafshade
