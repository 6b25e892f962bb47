/*
 * Collects the screen-edge space that X11 docks claim, as rows of twelve numbers beside the size
 * of the screen they refer to. The window list comes from the root window, then two properties are
 * requested for each listed window, and the replies are read in the same order. A window with the
 * twelve-value property contributes that, one with just the four-value form has it widened to
 * twelve, and one with neither adds nothing.
 */
#include "UI/DockReservations.h"

#include "X11/X11Reply.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <xcb/xcb.h>

namespace leafshade {

namespace {

std::span<const uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
    // A window without the property answers with format 0, and a failed request gives no reply;
    // both end up as an empty span, so callers need only check the size.
    if (!reply || reply->format != 32)
        return {};
    // The length is in bytes, so 48 bytes make 12 values. The span points into the reply, which
    // must outlive it.
    return {static_cast<const uint32_t*>(xcb_get_property_value(reply)),
            static_cast<size_t>(xcb_get_property_value_length(reply)) / 4};
}

} // namespace

std::optional<DockReservations> readDockReservations() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    auto* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::nullopt;
    xcb_atom_t const clientList = internX11Atom(c, "_NET_CLIENT_LIST", true);
    xcb_atom_t const partial = internX11Atom(c, "_NET_WM_STRUT_PARTIAL", true);
    xcb_atom_t const plain = internX11Atom(c, "_NET_WM_STRUT", true);
    if (clientList == XCB_NONE)
        return std::nullopt;
    // The limit counts 32-bit units, so at most 4096 windows are read.
    X11Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    auto const windows = cardinals(list.get());
    // Type none means that the root window has no such property. A list that exists but is empty
    // passes and gives a result without reservations.
    if (!list || list->type == XCB_NONE)
        return std::nullopt;

    DockReservations result{.screen = QSize(screen->width_in_pixels, screen->height_in_pixels),
                            .reservations = {}};
    // Every request first, then every reply: one round trip for all docks.
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(windows.size());
    for (uint32_t window : windows)
        cookies.emplace_back(xcb_get_property(c, 0, window, partial, XCB_ATOM_CARDINAL, 0, 12),
                             xcb_get_property(c, 0, window, plain, XCB_ATOM_CARDINAL, 0, 4));
    int const width = screen->width_in_pixels, height = screen->height_in_pixels;
    for (auto [partialCookie, plainCookie] : cookies) {
        X11Reply<xcb_get_property_reply_t> partialReply(xcb_get_property_reply(c, partialCookie, nullptr));
        X11Reply<xcb_get_property_reply_t> plainReply(xcb_get_property_reply(c, plainCookie, nullptr));
        auto const values = cardinals(partialReply.get());
        auto const value = [&](size_t index) { return static_cast<int>(values[index]); };
        // The size check must come before any indexing, as the span may be empty.
        if (values.size() >= 12) {
            result.reservations.push_back({value(0), value(1), value(2), value(3), value(4), value(5),
                                           value(6), value(7), value(8), value(9), value(10), value(11)});
            continue;
        }
        auto const old = cardinals(plainReply.get());
        if (old.size() >= 4) {
            auto const at = [&](size_t index) { return static_cast<int>(old[index]); };
            // The short form has no start and end, so each strut spans its whole edge, ends
            // inclusive. On a 1920x1080 screen, 0, 0, 30, 0 is followed by 0, 1079 twice and 0,
            // 1919 twice.
            result.reservations.push_back(
                {at(0), at(1), at(2), at(3), 0, height - 1, 0, height - 1, 0, width - 1, 0, width - 1});
        }
    }
    return result;
}

} // namespace leafshade
