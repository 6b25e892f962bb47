#pragma once

#include "Platform/SystemTrayPresence.h"
#include "Support/Signal.h"
#include "X11/X11Connection.h"

#include <string_view>

namespace leafshade {

// Follows who owns an X selection, such as a tray's _NET_SYSTEM_TRAY_S<n>.
// XFixes reports every change of owner as it happens, so nothing polls.
class X11SelectionOwnerWatcher {
public:
    X11SelectionOwnerWatcher(X11Connection& connection, std::string_view selection);
    ~X11SelectionOwnerWatcher();
    X11SelectionOwnerWatcher(const X11SelectionOwnerWatcher&) = delete;
    X11SelectionOwnerWatcher& operator=(const X11SelectionOwnerWatcher&) = delete;

    bool hasOwner() const { return m_owner != XCB_NONE; }
    // Fires when the selection gains an owner or loses its owner (a new
    // owner replacing an old one fires too).
    Subscription onOwnerChange(std::function<void()> handler) const {
        return m_changed.connect(std::move(handler));
    }

private:
    void handleEvent(const xcb_generic_event_t& event);

    X11Connection& m_connection;
    xcb_atom_t m_selection;
    // A hidden window of ours that receives the notifications.
    xcb_window_t m_watcher;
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
