#pragma once

#include "Platform/MainQueue.h"
#include "Support/ErrorOr.h"
#include "Support/Signal.h"
#include "X11/X11Reply.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace leafshade {

// An error the server answered a request with.
struct X11Error {
    // BadAccess, BadAlloc... (XCB_ACCESS, XCB_ALLOC...).
    uint8_t code{};
    uint8_t majorOpcode{};
    uint16_t minorOpcode{};

    // "BadAlloc" and the like, for logs and status texts.
    std::string name() const;
};

// Whether an error is part of the caller's plan (a taken key grab answers
// BadAccess) or a fault to log.
enum class ExpectedX11Errors {
    none,
    any,
};

// Leafshade's own connection to the X server, apart from the toolkit's, so
// the overlay windows and the events they need (RandR, XFixes selection,
// root restacking) are ours alone. The owner watches fileDescriptor() and
// calls dispatchEvents() when it becomes readable.
class X11Connection {
public:
    // Fails when the server cannot be reached or lacks an extension the
    // overlay needs.
    static ErrorOr<std::unique_ptr<X11Connection>> open(MainQueue& mainQueue);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    int screenNumber() const { return m_screenNumber; }
    xcb_window_t root() const { return m_root; }
    // A 32-bit TrueColor visual with alpha and a colormap for it.
    xcb_visualid_t argbVisual() const { return m_argbVisual; }
    xcb_colormap_t argbColormap() const { return m_argbColormap; }
    bool isServerLittleEndian() const;
    uint8_t randrEventBase() const { return m_randrEventBase; }
    uint8_t xfixesEventBase() const { return m_xfixesEventBase; }
    int fileDescriptor() const;
    // The main loop's queue, for work that must wait for a later turn.
    MainQueue& mainQueue() const { return m_mainQueue; }

    // Adds to the events this connection receives on the root window. The
    // server keeps one mask per client and window, so every service asks
    // through here instead of replacing what another one selected.
    void selectRootEvents(uint32_t eventMask);

    xcb_atom_t atom(std::string_view name);
    // Interns every name not known yet in one round trip, so the atom()
    // calls that follow wait for nothing.
    void internAtoms(std::initializer_list<std::string_view> names);
    std::string atomName(xcb_atom_t atom);

    // Waits for the answer to a request made with its `_checked` call and
    // returns the error it got, if any. Unless the caller expects errors,
    // one is also logged (once per kind), as every unexpected error is.
    std::optional<X11Error> check(xcb_void_cookie_t cookie, std::string_view what,
                                  ExpectedX11Errors expected = ExpectedX11Errors::none);
    // The first error of requests sent together, all checked. The first
    // wait covers them all: one round trip, however many there are.
    using CheckedRequests = std::vector<std::pair<xcb_void_cookie_t, char const*>>;
    std::optional<X11Error> checkAll(const CheckedRequests& requests,
                                     ExpectedX11Errors expected = ExpectedX11Errors::none);
    // For a request made with its `_checked` call whose error is expected
    // and of no interest (asking for events of a window that may be gone):
    // the error is dropped when it comes, and nobody waits for it.
    void ignoreErrors(xcb_void_cookie_t cookie) { xcb_discard_reply(m_connection, cookie.sequence); }

    // Waits for the reply to a request, e.g.
    //   auto owner = connection.reply(xcb_get_selection_owner_reply,
    //                                 xcb_get_selection_owner(c, selection), "the compositor");
    // Null when the server answered with an error, which is logged unless
    // expected; events read meanwhile are dispatched in the next turn of the
    // loop. Send every request first and collect the replies after: the
    // first wait then covers all of them.
    template<typename Reply, typename Cookie>
    X11Reply<Reply> reply(Reply* (*replyFunction)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                          Cookie cookie, std::string_view what,
                          ExpectedX11Errors expected = ExpectedX11Errors::none) {
        xcb_generic_error_t* error = nullptr;
        X11Reply<Reply> result(replyFunction(m_connection, cookie, &error));
        X11Reply<xcb_generic_error_t> owned(error);
        if (owned && expected == ExpectedX11Errors::none)
            reportUnexpectedError(*owned, what);
        scheduleDispatch();
        return result;
    }

    // Every event read from the server, in order.
    Subscription onEvent(std::function<void(const xcb_generic_event_t&)> handler) const {
        return m_events.connect(std::move(handler));
    }
    // Every error of a request nobody waits for (made without its `_checked`
    // call), as it is read among the events, with the request's sequence
    // number (its cookie's). It is logged as well, as every unexpected error.
    Subscription onRequestError(std::function<void(const X11Error&, uint32_t sequence)> handler) const {
        return m_requestErrors.connect(std::move(handler));
    }
    // Reads and hands out every event waiting, then flushes. Once the
    // connection is broken it hands out nothing and calls onConnectionLost.
    void dispatchEvents();
    bool hasError() const { return xcb_connection_has_error(m_connection) != 0; }
    void setConnectionLostHandler(std::function<void()> handler) { m_connectionLost = std::move(handler); }
    // A reply can pull events into xcb's queue without the socket turning
    // readable again; whoever waited for a reply calls this so those events
    // are handed out in the next turn of the main loop.
    void scheduleDispatch();
    void flush() const { xcb_flush(m_connection); }

private:
    X11Connection(MainQueue& mainQueue, xcb_connection_t* connection, int screenNumber);
    void reportUnexpectedError(const xcb_generic_error_t& error, std::string_view what);
    ErrorOr<void> setUp();

    MainQueue& m_mainQueue;
    xcb_connection_t* m_connection;
    int m_screenNumber;
    xcb_window_t m_root{};
    xcb_visualid_t m_argbVisual{};
    xcb_colormap_t m_argbColormap{};
    uint8_t m_randrEventBase{};
    uint8_t m_xfixesEventBase{};
    uint32_t m_rootEventMask{};
    CoalescedTask m_dispatch;
    std::map<std::string, xcb_atom_t, std::less<>> m_atoms;
    std::map<xcb_atom_t, std::string> m_atomNames;
    // Kinds of unexpected error already logged: code, major, minor opcode.
    std::set<std::tuple<uint8_t, uint8_t, uint16_t>> m_reportedErrors;
    Signal<const xcb_generic_event_t&> m_events;
    Signal<const X11Error&, uint32_t> m_requestErrors;
    std::function<void()> m_connectionLost;
};

} // namespace leafshade
