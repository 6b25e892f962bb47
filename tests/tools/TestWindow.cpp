// A small X client for the desktop tests: a top-level window with the
// identity properties a test asks for, or a timer of activations.
//
//   leafshade-test-window [--title T] [--class INSTANCE,CLASS] [--gtk-id ID]
//                         [--kde-desktop-file NAME] [--no-pid] [--transient-for WINDOW]
//                         [--fullscreen] [--gray V]
//       Maps the window, prints its id (decimal) on a line once it is mapped,
//       and stays until killed. _NET_WM_PID is this process unless --no-pid;
//       --fullscreen asks the window manager for a full-screen window; the
//       window is white, or the gray V (0 to 255) on a 24-bit screen.
//   leafshade-test-window --time-activation WINDOW [--until-shown]
//       Asks the window manager to activate WINDOW (as a pager does) and
//       prints the microseconds until every overlay window is off the
//       screen (unmapped, or its bounding shape emptied), or with
//       --until-shown on it.
//   leafshade-test-window --overlay-state
//       Prints "<overlay windows> <of them on the screen>".
//   leafshade-test-window --is-composited WINDOW
//       Exits 0 when a compositor redirects WINDOW (a top-level window), 1
//       when none does (a compositor that unredirected the screen).
//   leafshade-test-window --root-gray V
//       Gives the root window a background pixmap of the gray V (0 to 255,
//       24-bit screens) and names it in _XROOTPMAP_ID and ESETROOT_PMAP_ID,
//       as desktop background setters do: a compositor paints the desktop
//       from that pixmap (without one picom 12 paints it black). The pixmap
//       outlives this program.
//   leafshade-test-window --own-selection NAME
//       Takes the selection NAME (_NET_WM_CM_S0, say) with a hidden window,
//       prints "owned" and stays until killed, doing nothing else.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

// Shared with the helpers below; main sets connection and root before it calls any of them.
xcb_connection_t* connection;
xcb_window_t root;

// The zero passed to xcb_intern_atom makes the server create a missing atom, so NONE comes back
// only when the request itself fails. The reply is malloc'ed by xcb and owned by the caller, hence
// the std::free deleter.
xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The count is in units of the format: bytes for 8, whole items for 32, so one process id has
// count 1. The request is only queued; a later flush or round trip sends it.
void setProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                 const void* data) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

// The length is given in four-byte units, so at most 256 bytes are read. A missing name, or one
// whose type is not STRING, gives an empty string.
std::string windowName(xcb_window_t window) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64),
            nullptr),
        &std::free);
    if (!reply)
        return {};
    // Property data has no terminating NUL, so the length must come from the reply.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Whether an overlay window is on the screen: mapped, with a bounding shape
// that is not empty. Leafshade may take its windows off the screen either
// way: by unmapping them or by emptying their shape.
struct OverlayState {
    bool isMapped{false};
    bool hasArea{true};
    bool isOnScreen() const { return isMapped && hasArea; }
};

std::map<xcb_window_t, OverlayState> overlayWindows() {
    std::map<xcb_window_t, OverlayState> result;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return result;
    auto* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (windowName(children[i]) != "Leafshade overlay")
            continue;
        OverlayState state;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]),
                                            nullptr),
            &std::free);
        state.isMapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::unique_ptr<xcb_shape_query_extents_reply_t, decltype(&std::free)> extents(
            xcb_shape_query_extents_reply(connection, xcb_shape_query_extents(connection, children[i]),
                                          nullptr),
            &std::free);
        state.hasArea =
            !extents || !extents->bounding_shaped ||
            (extents->bounding_shape_extents_width > 0 && extents->bounding_shape_extents_height > 0);
        result[children[i]] = state;
    }
    return result;
}

int printOverlayState() {
    auto overlays = overlayWindows();
    int shown = 0;
    for (auto const& [window, state] : overlays)
        shown += state.isOnScreen() ? 1 : 0;
    std::printf("%zu %d\n", overlays.size(), shown);
    return 0;
}

// Only one client may redirect a window by hand; a compositor does, so the
// request fails with BadAccess while one has the window. When it succeeds it
// is undone at once, inside a grab, so a compositor never finds it taken.
int isComposited(xcb_window_t window) {
    xcb_grab_server(connection);
    auto cookie = xcb_composite_redirect_window_checked(connection, window, XCB_COMPOSITE_REDIRECT_MANUAL);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie),
                                                                     &std::free);
    if (!error)
        xcb_composite_unredirect_window(connection, window, XCB_COMPOSITE_REDIRECT_MANUAL);
    xcb_ungrab_server(connection);
    xcb_flush(connection);
    if (error && error->error_code != XCB_ACCESS) {
        std::fprintf(stderr, "X error %d asking about the window\n", error->error_code);
        return 2;
    }
    return error ? 0 : 1;
}

int setRootGray(xcb_screen_t* screen, int gray) {
    uint32_t const pixel = static_cast<uint32_t>(std::clamp(gray, 0, 255)) * 0x010101u;
    xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, pixmap, root, 64, 64);
    xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, XCB_GC_FOREGROUND, &pixel);
    xcb_rectangle_t const all{0, 0, 64, 64};
    xcb_poly_fill_rectangle(connection, pixmap, gc, 1, &all);
    xcb_free_gc(connection, gc);
    for (char const* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        setProperty(root, atom(name), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(connection, 0, root, 0, 0, 0, 0);
    // The pixmap stays when this client goes.
    xcb_set_close_down_mode(connection, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return 0;
}

int timeActivation(xcb_window_t target, bool untilShown) {
    auto overlays = overlayWindows();
    if (overlays.empty()) {
        std::fprintf(stderr, "no overlay window\n");
        return 1;
    }
    auto const* shapeExtension = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shapeExtension || !shapeExtension->present) {
        std::fprintf(stderr, "no Shape extension\n");
        return 1;
    }
    uint32_t const mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (auto const& [window, state] : overlays) {
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_shape_select_input(connection, window, 1);
    }
    // Read again once the events are selected, so a change in between is
    // not missed.
    for (auto& [window, state] : overlayWindows())
        overlays[window] = state;
    auto isDone = [&] {
        return std::ranges::all_of(
            overlays, [&](auto const& entry) { return entry.second.isOnScreen() == untilShown; });
    };
    if (isDone()) {
        std::fprintf(stderr, "the overlay is %s already\n", untilShown ? "shown" : "hidden");
        return 1;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // from a pager
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    auto start = std::chrono::steady_clock::now();
    xcb_flush(connection);
    while (!isDone()) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(connection),
                                                                         &std::free);
        if (!event)
            return 1;
        auto type = event->response_type & 0x7f;
        if (type == XCB_UNMAP_NOTIFY) {
            auto window = reinterpret_cast<xcb_unmap_notify_event_t*>(event.get())->window;
            if (overlays.contains(window))
                overlays[window].isMapped = false;
        } else if (type == XCB_MAP_NOTIFY) {
            auto window = reinterpret_cast<xcb_map_notify_event_t*>(event.get())->window;
            if (overlays.contains(window))
                overlays[window].isMapped = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            overlays.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window);
        } else if (type == shapeExtension->first_event + XCB_SHAPE_NOTIFY) {
            auto const* notify = reinterpret_cast<xcb_shape_notify_event_t*>(event.get());
            if (notify->shape_kind == XCB_SHAPE_SK_BOUNDING && overlays.contains(notify->affected_window))
                overlays[notify->affected_window].hasArea =
                    !notify->shaped || (notify->extents_width > 0 && notify->extents_height > 0);
        }
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string title = "leafshade test window", instance = "test-window", className = "TestWindow";
    std::string gtkID, kdeFile;
    bool setPid = true;
    xcb_window_t transientFor = XCB_NONE, timed = XCB_NONE, asked = XCB_NONE;
    bool isFullScreen = false;
    int gray = -1;
    int rootGray = -1;
    std::string selection;
    bool untilShown = false;
    bool printState = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argument.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (argument == "--title") {
            title = value();
        } else if (argument == "--class") {
            auto both = value();
            auto comma = both.find(',');
            instance = both.substr(0, comma);
            className = comma == std::string::npos ? both : both.substr(comma + 1);
        } else if (argument == "--gtk-id") {
            gtkID = value();
        } else if (argument == "--kde-desktop-file") {
            kdeFile = value();
        } else if (argument == "--no-pid") {
            setPid = false;
        } else if (argument == "--transient-for") {
            transientFor = static_cast<xcb_window_t>(std::strtoul(value().c_str(), nullptr, 0));
        } else if (argument == "--own-selection") {
            selection = value();
        } else if (argument == "--until-shown") {
            untilShown = true;
        } else if (argument == "--overlay-state") {
            printState = true;
        } else if (argument == "--root-gray") {
            rootGray = std::atoi(value().c_str());
        } else if (argument == "--gray") {
            gray = std::atoi(value().c_str());
        } else if (argument == "--fullscreen") {
            isFullScreen = true;
        } else if (argument == "--is-composited") {
            asked = static_cast<xcb_window_t>(std::strtoul(value().c_str(), nullptr, 0));
        } else if (argument == "--time-activation") {
            timed = static_cast<xcb_window_t>(std::strtoul(value().c_str(), nullptr, 0));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argument.c_str());
            return 2;
        }
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    root = screen->root;
    if (printState)
        return printOverlayState();
    if (rootGray >= 0)
        return setRootGray(screen, rootGray);
    if (timed != XCB_NONE)
        return timeActivation(timed, untilShown);
    if (asked != XCB_NONE) {
        // Composite must be asked for before its requests are used.
        std::free(xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 4),
                                                    nullptr));
        return isComposited(asked);
    }
    if (!selection.empty()) {
        xcb_window_t owner = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        auto* atom = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(selection.size()), selection.c_str()),
            nullptr);
        if (!atom)
            return 1;
        xcb_set_selection_owner(connection, owner, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        // A round trip, so the selection is ours before we say so.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        std::printf("owned\n");
        std::fflush(stdout);
        while (auto* event = xcb_wait_for_event(connection))
            std::free(event);
        return 0;
    }

    xcb_window_t window = xcb_generate_id(connection);
    uint32_t const background =
        gray >= 0 ? static_cast<uint32_t>(std::clamp(gray, 0, 255)) * 0x010101u : screen->white_pixel;
    uint32_t const values[] = {background, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 100, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    setProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<uint32_t>(title.size()),
                title.data());
    std::string classes = instance + '\0' + className + '\0';
    setProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(classes.size()),
                classes.data());
    auto utf8 = atom("UTF8_STRING");
    if (!gtkID.empty())
        setProperty(window, atom("_GTK_APPLICATION_ID"), utf8, 8, static_cast<uint32_t>(gtkID.size()),
                    gtkID.data());
    if (!kdeFile.empty())
        setProperty(window, atom("_KDE_NET_WM_DESKTOP_FILE"), utf8, 8, static_cast<uint32_t>(kdeFile.size()),
                    kdeFile.data());
    if (setPid) {
        uint32_t pid = static_cast<uint32_t>(::getpid());
        setProperty(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (transientFor != XCB_NONE)
        setProperty(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &transientFor);
    if (isFullScreen) {
        xcb_atom_t state = atom("_NET_WM_STATE_FULLSCREEN");
        setProperty(window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }
    xcb_map_window(connection, window);
    xcb_flush(connection);
    while (auto* event = xcb_wait_for_event(connection)) {
        bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            std::printf("%u\n", window);
            std::fflush(stdout);
        }
    }
    return 0;
}
