/*
 * Runs a thread with its own X connection that claims and releases the compositor's overlay
 * window. The thread sleeps in poll() on two descriptors: the X socket, which reports changes of
 * the compositor selection's owner, and a pipe that carries one-byte reasons from the main thread
 * and the SIGTSTP handler. The main thread passes its window list under m_mutex and, for a first
 * window, waits until m_applied catches up with its request number. Shutdown runs in the opposite
 * order to start(): signal handler off, thread joined, then pipe and connection closed.
 */
#include "X11/X11CompositorGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace leafshade {

namespace {

// What wakes the guard's thread, one byte each.
constexpr char wakeForWindows = 'w';
constexpr char wakeForStop = 't';
constexpr char wakeToQuit = 'q';

// Where the SIGTSTP handler writes; -1 while no guard runs.
std::atomic<int> s_stopPipe{-1};

// Does nothing beyond an atomic load and a write(), because a signal handler may only call
// async-signal-safe functions. The real work happens in stopProcess() on the guard's thread. errno
// is put back since the interrupted code may be about to read it.
void onStopSignal(int) {
    int const saved = errno;
    if (int fd = s_stopPipe.load(); fd >= 0) {
        auto written = ::write(fd, &wakeForStop, 1);
        (void)written;
    }
    errno = saved;
}

// Frees a reply that was fetched only to wait for the server; xcb hands replies over as malloc'd
// memory.
template<typename T> void discard(T* reply) {
    std::free(reply);
}

} // namespace

std::unique_ptr<X11CompositorGuard> X11CompositorGuard::start(MainQueue& mainQueue,
                                                              std::function<void()> onResume) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even on failure, and that object still has to be released
    // with xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    int wakePipe[2];
    // Non-blocking at both ends: the drain loop in run() ends once the pipe is empty, and the
    // signal handler cannot get stuck on a full one.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // From here the guard owns the connection and both pipe ends, so the early returns below clean
    // up through its destructor.
    std::unique_ptr<X11CompositorGuard> guard(
        new X11CompositorGuard(mainQueue, std::move(onResume), connection, screenNumber, wakePipe));
    // The constructor sets m_root as its very last step, so XCB_NONE means that one of the earlier
    // steps gave up.
    if (guard->m_root == XCB_NONE)
        return nullptr;
    try {
        guard->m_thread = std::thread([raw = guard.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    // Only one guard takes the signal; the handler goes with it.
    s_stopPipe.store(guard->m_wakeWrite);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // Lets system calls that the signal interrupts carry on where they can. poll() is not among
    // them on Linux, hence the EINTR test in run().
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, nullptr);
    return guard;
}

X11CompositorGuard::X11CompositorGuard(MainQueue& mainQueue, std::function<void()> onResume,
                                       xcb_connection_t* connection, int screenNumber, int wakePipe[2])
    : m_mainQueue(mainQueue)
    , m_onResume(std::move(onResume))
    , m_connection(connection)
    , m_wakeRead(wakePipe[0])
    , m_wakeWrite(wakePipe[1]) {
    auto* c = m_connection;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    // Both extensions want their versions asked before their first request.
    auto const* composite = xcb_get_extension_data(c, &xcb_composite_id);
    auto const* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!composite || !composite->present || !xfixes || !xfixes->present)
        return;
    discard(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    discard(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    m_xfixesEventBase = xfixes->first_event;
    // Screen 0 gives "_NET_WM_CM_S0", the selection that a compositing manager owns while it runs.
    auto name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom)
        return;
    m_selection = atom->atom;
    std::free(atom);
    // An input-only window that is never mapped; it exists just to receive the selection events.
    xcb_window_t watcher = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, watcher, screens.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(c, watcher, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    m_root = screens.data->root;
}

X11CompositorGuard::~X11CompositorGuard() {
    // Without a thread, start() gave up before installing the handler, so there is no signal state
    // to undo.
    if (m_thread.joinable()) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTSTP, &action, nullptr);
        s_stopPipe.store(-1);
        wake(wakeToQuit);
        m_thread.join();
    }
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    // Closing the connection lets go of whatever it still holds.
    xcb_disconnect(m_connection);
}

void X11CompositorGuard::wake(char reason) {
    auto written = ::write(m_wakeWrite, &reason, 1);
    (void)written;
}

void X11CompositorGuard::setShownWindows(std::vector<xcb_window_t> windows) {
    std::unique_lock lock(m_mutex);
    // Must be read before m_shown is replaced. Only the step from no windows to some needs a new
    // claim; other changes return without waiting.
    bool const needsClaim = !windows.empty() && m_shown.empty();
    m_shown = std::move(windows);
    auto const wanted = ++m_requested;
    lock.unlock();
    wake(wakeForWindows);
    if (!needsClaim)
        return;
    // If m_requested went from 4 to 5 above, this waits for m_applied to reach 5. The predicate is
    // tested first, so an answer that came before the lock was retaken is not missed.
    lock.lock();
    // The guard answers within a round trip to the server; the bound only
    // keeps a wedged server from hanging the caller too.
    m_settled.wait_for(lock, std::chrono::seconds(2), [&] { return m_applied >= wanted; });
}

void X11CompositorGuard::run() {
    pollfd watched[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    while (true) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        while (auto* event = xcb_poll_for_event(m_connection)) {
            // The top bit only marks events sent by another client; the type is in the lower
            // seven.
            auto const type = event->response_type & 0x7f;
            bool const isOwnerChange =
                type == m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY &&
                reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->selection == m_selection;
            std::free(event);
            // Whatever composited the windows may be gone: empty them before
            // the server draws them itself, then let the frozen frame go.
            if (isOwnerChange)
                releaseNow();
        }
        // A broken connection stays readable, so going on would make poll() return at once, over
        // and over.
        if (xcb_connection_has_error(m_connection))
            return;
        char reasons[64];
        ssize_t count;
        while ((count = ::read(m_wakeRead, reasons, sizeof reasons)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                if (reasons[i] == wakeToQuit)
                    return;
                if (reasons[i] == wakeForStop)
                    stopProcess();
            }
            // One call serves the whole batch of bytes, because it acts on the current window list
            // and not on the number of wake-ups.
            applyHold();
        }
    }
}

void X11CompositorGuard::applyHold() {
    std::unique_lock lock(m_mutex);
    bool const wantsHold = !m_shown.empty();
    // Copied under the same lock as the window list, so only what was seen is confirmed. If
    // request 6 arrives during the round trip for 5, m_applied becomes 5 and the byte sent for 6
    // brings another pass.
    auto const applied = m_requested;
    lock.unlock();
    if (wantsHold && !m_isHolding) {
        // Waited for, so the claim is in place before the caller shows a
        // window.
        discard(xcb_composite_get_overlay_window_reply(
            m_connection, xcb_composite_get_overlay_window(m_connection, m_root), nullptr));
        m_isHolding = true;
    } else if (!wantsHold && m_isHolding) {
        xcb_composite_release_overlay_window(m_connection, m_root);
        xcb_flush(m_connection);
        m_isHolding = false;
    }
    lock.lock();
    m_applied = applied;
    m_settled.notify_all();
}

// Leaves m_shown empty, so the next non-empty setShownWindows() counts as a new claim and waits
// for it. A bounding shape of zero rectangles leaves a window with no area to draw. The server
// handles one connection's requests in order, so the windows are empty before the overlay goes.
void X11CompositorGuard::releaseNow() {
    std::unique_lock lock(m_mutex);
    // The main thread shows them again once they are composited, and says
    // so through setShownWindows().
    auto const shown = std::exchange(m_shown, {});
    lock.unlock();
    for (auto window : shown)
        xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 0, nullptr);
    if (m_isHolding)
        xcb_composite_release_overlay_window(m_connection, m_root);
    m_isHolding = false;
    xcb_flush(m_connection);
}

// SIGSTOP halts every thread of the process, so the lines after raise() run only once it
// continues. The callback goes through the main queue because this is the guard's thread, and
// m_onResume is not moved from, so it is there for the next stop.
void X11CompositorGuard::stopProcess() {
    releaseNow();
    // A round trip: the server has emptied the windows and let the overlay
    // go before this process stops answering.
    discard(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    ::raise(SIGSTOP);
    // Resumed (SIGCONT).
    m_mainQueue.post(m_onResume);
}

} // namespace leafshade
