/*
 * Tracks a selection's owner through XFixes notifications. X11SelectionWatch holds the server-side
 * part and turns a raw event into an owner; X11SelectionOwnerWatcher feeds it the connection's
 * events, keeps the latest owner and signals changes. The tray class is that watcher applied to
 * one selection name.
 */
#include "X11/X11SelectionOwnerWatcher.h"

#include <string>
#include <xcb/xfixes.h>

namespace leafshade {

X11SelectionWatch::X11SelectionWatch(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t selection,
                                     uint8_t xfixesEventBase)
    : m_connection(connection)
    , m_selection(selection)
    , m_xfixesEventBase(xfixesEventBase)
    , m_window(xcb_generate_id(connection)) {
    // Input-only and never mapped here: the window serves as the address the notifications are
    // delivered to.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(m_connection, m_window, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
}

// Destroying the window also ends its event selection on the server. The flush is needed because
// xcb buffers requests, and the connection must still be open at this point.
X11SelectionWatch::~X11SelectionWatch() {
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
}

std::optional<xcb_window_t> X11SelectionWatch::ownerChange(const xcb_generic_event_t& event) const {
    // The top bit marks an event sent with SendEvent and is not part of the type, so it is masked
    // off.
    if ((event.response_type & 0x7f) != m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY)
        return std::nullopt;
    auto const& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    // Several watches can share one connection, so the window is compared as well as the
    // selection.
    if (notify.selection != m_selection || notify.window != m_window)
        return std::nullopt;
    // The owner's window destroyed or its client gone: no owner.
    bool const isSet = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
    return isSet ? notify.owner : xcb_window_t{XCB_NONE};
}

X11SelectionOwnerWatcher::X11SelectionOwnerWatcher(X11Connection& connection, std::string_view selection)
    : m_connection(connection)
    , m_watch(connection.get(), connection.root(), connection.atom(selection), connection.xfixesEventBase()) {
    m_eventObservation =
        m_connection.onEvent([this](const xcb_generic_event_t& event) { handleEvent(event); });
    // Asked after selecting the events, so an owner arriving in between is
    // not missed.
    auto owner = m_connection.reply(xcb_get_selection_owner_reply,
                                    xcb_get_selection_owner(m_connection.get(), m_watch.selection()),
                                    "asking for a selection's owner");
    // A failed query counts as no owner until an event says otherwise.
    m_owner = owner ? owner->owner : xcb_window_t{XCB_NONE};
}

X11SelectionOwnerWatcher::~X11SelectionOwnerWatcher() = default;

void X11SelectionOwnerWatcher::handleEvent(const xcb_generic_event_t& event) {
    // Tests whether there was a change, not who owns it: a lost owner arrives as a present
    // XCB_NONE and is signalled too.
    if (auto owner = m_watch.ownerChange(event)) {
        // Stored before the signal, so handlers that call owner() or hasOwner() see the new state.
        m_owner = *owner;
        m_changed.emit();
    }
}

// On screen 0 the name is _NET_SYSTEM_TRAY_S0.
X11SystemTray::X11SystemTray(X11Connection& connection)
    : m_owner(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(connection.screenNumber())) {}

} // namespace leafshade
