#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace leafshade {

// A reply or error from xcb, freed with free() as xcb asks.
struct X11FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template<typename T> using X11Reply = std::unique_ptr<T, X11FreeDeleter>;

// The atom of `name`, or XCB_NONE. `onlyIfExists` asks the server not to
// make one that no client has made yet: a property nobody set cannot be read.
inline xcb_atom_t internX11Atom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false) {
    X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_NONE};
}

} // namespace leafshade
