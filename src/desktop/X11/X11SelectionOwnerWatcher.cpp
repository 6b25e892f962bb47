/*
 * Keeps the current owner of one X selection in m_owner. The constructor subscribes to XFixes
 * events and then reads the owner once; from there handleEvent() updates the field and emits
 * m_changed. The first reading emits nothing, so users check hasOwner() themselves at the start.
 */
#include "X11/X11SelectionOwnerWatcher.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xfixes.h>

namespace leafshade {

X11SelectionOwnerWatcher::X11SelectionOwnerWatcher(X11Connection& connection, std::string_view selection)
    : m_connection(connection)
    , m_selection(connection.atom(selection))
    , m_watcher(xcb_generate_id(connection.get())) {
    auto* c = m_connection.get();
    // Never mapped, and input-only, so it has nothing to draw; it exists to be the target of the
    // events.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_watcher, m_connection.root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(c, m_watcher, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    m_eventObservation =
        m_connection.onEvent([this](const xcb_generic_event_t& event) { handleEvent(event); });
    // Asked after selecting the events, so an owner arriving in between is
    // not missed.
    X11Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    m_connection.scheduleDispatch();
    m_owner = owner ? owner->owner : xcb_window_t{XCB_NONE};
}

X11SelectionOwnerWatcher::~X11SelectionOwnerWatcher() {
    xcb_destroy_window(m_connection.get(), m_watcher);
    m_connection.flush();
}

void X11SelectionOwnerWatcher::handleEvent(const xcb_generic_event_t& event) {
    // The mask drops the top bit, which X sets on events sent by another client.
    if ((event.response_type & 0x7f) != m_connection.xfixesEventBase() + XCB_XFIXES_SELECTION_NOTIFY)
        return;
    auto const& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (notify.selection != m_selection || notify.window != m_watcher)
        return;
    // The other two subtypes report that the owner's window or client went away, which leaves the
    // selection unowned.
    bool isSet = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
    m_owner = isSet ? notify.owner : xcb_window_t{XCB_NONE};
    m_changed.emit();
}

// Each X screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
X11SystemTray::X11SystemTray(X11Connection& connection)
    : m_owner(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(connection.screenNumber())) {}

} // namespace leafshade
