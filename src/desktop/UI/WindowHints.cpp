/*
 * Sets two window manager properties on a window's X11 handle: its type, which is replaced, and
 * its state, which is read, extended and written back. Without an X11 connection it returns before
 * touching the window.
 */
#include "UI/WindowHints.h"

#include "X11/X11Reply.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace leafshade {

namespace {} // namespace

void markAsTrayPopup(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    auto* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    // winId() creates the native window if there is none yet, so the properties can be set before
    // the first showing.
    auto const id = static_cast<xcb_window_t>(window.winId());

    // Listed in order of preference: a manager takes the first type it knows.
    std::array const types{internX11Atom(c, "_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                           internX11Atom(c, "_NET_WM_WINDOW_TYPE_UTILITY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, internX11Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                        32, static_cast<uint32_t>(types.size()), types.data());

    // Added to what the toolkit put there (it keeps "above" for the
    // stays-on-top hint and merges its own states into ours when it maps).
    xcb_atom_t const stateAtom = internX11Atom(c, "_NET_WM_STATE");
    X11Reply<xcb_get_property_reply_t> current(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, stateAtom, XCB_ATOM_ATOM, 0, 64), nullptr));
    std::vector<xcb_atom_t> states;
    if (current && current->format == 32) {
        auto const* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        // The length is in bytes and an atom takes four, so 12 bytes give three states.
        states.assign(values, values + xcb_get_property_value_length(current.get()) / 4);
    }
    for (auto const* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        auto const atom = internX11Atom(c, name);
        // Repeated calls add no second copy of a state.
        if (std::ranges::find(states, atom) == states.end())
            states.push_back(atom);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, stateAtom, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    // xcb buffers requests; the flush sends them now.
    xcb_flush(c);
}

} // namespace leafshade
