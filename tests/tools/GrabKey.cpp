// Holds one key chord on the X display the way another program's global
// shortcut would, so the tests can see Leafshade find its chord taken.
//
//   leafshade-grab-key [--probe] MODIFIERS LETTER
//
// MODIFIERS is a plus-separated list of core modifiers (shift, lock, control,
// mod1 ... mod5), for example control+mod1. Prints "grabbed" and keeps the
// grab until killed; prints "taken" and exits 3 when another client holds it.
// With --probe it lets go at once and exits 0 when the chord was free.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

bool parseModifiers(std::string text, uint16_t& mask) {
    static constexpr struct {
        const char* name;
        uint16_t bit;
    } names[] = {{"shift", XCB_MOD_MASK_SHIFT},     {"lock", XCB_MOD_MASK_LOCK},
                 {"control", XCB_MOD_MASK_CONTROL}, {"mod1", XCB_MOD_MASK_1},
                 {"mod2", XCB_MOD_MASK_2},          {"mod3", XCB_MOD_MASK_3},
                 {"mod4", XCB_MOD_MASK_4},          {"mod5", XCB_MOD_MASK_5}};
    mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('+', start);
        auto word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool known = false;
        for (auto const& entry : names) {
            if (word == entry.name) {
                mask |= entry.bit;
                known = true;
            }
        }
        if (!known)
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool const isProbe = argc > 1 && std::strcmp(argv[1], "--probe") == 0;
    if (isProbe) {
        --argc;
        ++argv;
    }
    uint16_t modifiers = 0;
    // A letter or digit is its own keysym; F1 to F24 are the function keys.
    xcb_keysym_t keysym = 0;
    if (argc == 3 && std::strlen(argv[2]) == 1) {
        keysym = static_cast<xcb_keysym_t>(argv[2][0]);
    } else if (argc == 3 && argv[2][0] == 'F') {
        int const number = std::atoi(argv[2] + 1);
        if (number >= 1 && number <= 24)
            keysym = static_cast<xcb_keysym_t>(0xffbe + number - 1);
    }
    if (argc != 3 || !parseModifiers(argv[1], modifiers) || keysym == 0) {
        std::fprintf(stderr, "usage: leafshade-grab-key MODIFIERS LETTER|F1..F24\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "leafshade-grab-key: cannot open the display\n");
        xcb_disconnect(connection);
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    xcb_window_t root = screens.data->root;

    // Everything is freed before the exit: the exit status is the answer,
    // and a leak checker (the sanitizer build) turns a leak into status 1.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, keysym);
    xcb_keycode_t const keycode = keycodes ? keycodes[0] : XCB_NO_SYMBOL;
    std::free(keycodes);
    xcb_key_symbols_free(symbols);
    if (keycode == XCB_NO_SYMBOL) {
        std::fprintf(stderr, "leafshade-grab-key: no key carries %s\n", argv[2]);
        xcb_disconnect(connection);
        return 1;
    }
    auto cookie = xcb_grab_key_checked(connection, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::printf("taken (X11 error %d)\n", error->error_code);
        std::free(error);
        xcb_disconnect(connection);
        return 3;
    }
    std::printf("grabbed\n");
    std::fflush(stdout);
    if (!isProbe) {
        // Presses of the chord land here and are dropped.
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
            std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
