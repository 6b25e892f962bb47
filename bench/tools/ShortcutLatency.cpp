// Presses Ctrl+Alt+P through XTest, the way xdotool does, and times how long
// the overlay takes to change: from the press until the first overlay window
// is mapped (overlay on) or unmapped or destroyed (overlay off), as the X
// server reports it to a client watching the root window.
//
//   leafshade-shortcut-latency [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Several keys may produce one keysym; the first is taken. The result is 0, which is no valid X
// keycode, when the layout has none. The list is allocated by xcb and must be freed here.
xcb_keycode_t keycode(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}

// Waits for the overlay to change; how it changed in `shown`. False after
// two seconds without a change.
bool waitForChange(xcb_connection_t* connection, bool& shown) {
    auto deadline = Clock::now() + std::chrono::seconds(2);
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline) {
        // Events that xcb has already read sit in its own queue, where poll on the socket cannot
        // see them, so the queue is emptied before each sleep.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit only marks events sent by another client; without the mask such an event
            // would match no type.
            auto type = event->response_type & 0x7f;
            // Only override-redirect windows count when mapped, so an ordinary window opening is
            // passed over. Unmapping and destroying have no such filter: other windows should stay
            // open during a run.
            bool isMap =
                type == XCB_MAP_NOTIFY && reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            bool isGone = type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY;
            std::free(event);
            if (isMap || isGone) {
                shown = isMap;
                return true;
            }
        }
        ::poll(&descriptor, 1, 100);
    }
    return false;
}

// The wait returns at the first window's event, and further windows may still follow. Half a
// second lets those arrive, and discarding them keeps the next press from being timed against a
// leftover.
void drain(xcb_connection_t* connection) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
        std::free(event);
}

void report(const char* what, std::vector<double> samples) {
    if (samples.empty())
        return;
    // Sorting puts the extremes at the ends and the median in the middle; for an even count the
    // upper middle is used, so 20 samples give the eleventh smallest.
    std::sort(samples.begin(), samples.end());
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms over %zu presses\n", what,
                samples[samples.size() / 2], samples.front(), samples.back(), samples.size());
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0, in which case no key is pressed and nothing is
    // reported.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    xcb_window_t root = screens.data->root;
    // Selected on the root window, this mask delivers the map, unmap and destroy events of its
    // direct children.
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t const keys[] = {keycode(symbols, 0xffe3 /* Control_L */),
                                  keycode(symbols, 0xffe9 /* Alt_L */), keycode(symbols, 'p')};
    xcb_key_symbols_free(symbols);
    drain(connection);

    std::vector<double> on, off;
    // Each press flips the overlay, so a round takes two: 20 rounds make 40 presses, sorted into
    // on and off by what was seen, whatever the state at the start.
    for (int round = 0; round < 2 * rounds; ++round) {
        auto start = Clock::now();
        for (auto key : keys)
            xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // Releases run in reverse, P first, so the modifiers are still held when it goes up.
        for (int i = 2; i >= 0; --i)
            xcb_test_fake_input(connection, XCB_KEY_RELEASE, keys[i], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // The fake key events are only buffered until this flush; without it they might not reach
        // the server before the wait begins.
        xcb_flush(connection);
        bool shown = false;
        if (!waitForChange(connection, shown)) {
            std::fprintf(stderr, "the overlay did not change within two seconds\n");
            return 1;
        }
        double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        (shown ? on : off).push_back(elapsed);
        drain(connection);
    }
    report("key press to overlay on (windows mapped)", on);
    report("key press to overlay off (windows unmapped)", off);
    return 0;
}
