#include "X11/X11CompositorGuard.h"

#include "System/System.h"
#include "X11/X11Reply.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

template<typename T> void discard(T* reply) {
    X11Reply<T> freed(reply);
}

} // namespace

std::unique_ptr<X11CompositorGuard> X11CompositorGuard::start(MainQueue& mainQueue,
                                                              std::function<void()> onResume) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    int wakePipe[2];
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11CompositorGuard> guard(
        new X11CompositorGuard(mainQueue, std::move(onResume), connection, screenNumber, wakePipe));
    if (guard->m_root == XCB_NONE)
        return nullptr;
    try {
        guard->m_thread = std::thread([raw = guard.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    // Only one guard takes the signal; the handler goes with it.
    s_stopPipe.store(guard->m_wakeWrite);
    struct sigaction action{};
    action.sa_handler = onStopSignal;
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
    auto name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    auto selectionCookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    auto markerCookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(releaseMarkerAtom)), releaseMarkerAtom);
    X11Reply<xcb_intern_atom_reply_t> selection(xcb_intern_atom_reply(c, selectionCookie, nullptr));
    X11Reply<xcb_intern_atom_reply_t> marker(xcb_intern_atom_reply(c, markerCookie, nullptr));
    if (!selection || !marker)
        return;
    m_releaseMarker = marker->atom;
    m_watch =
        std::make_unique<X11SelectionWatch>(c, screens.data->root, selection->atom, xfixes->first_event);
    // The main connection's release markers arrive as changes of a
    // property of this window.
    uint32_t const properties = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_watch->window(), XCB_CW_EVENT_MASK, &properties);
    xcb_flush(c);
    // Who owns the selection now is of no interest here: any change of owner
    // means the windows may have lost their compositor.
    m_root = screens.data->root;
}

X11CompositorGuard::~X11CompositorGuard() {
    if (m_thread.joinable()) {
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTSTP, &action, nullptr);
        s_stopPipe.store(-1);
        wake(wakeToQuit);
        m_thread.join();
    }
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_watch.reset();
    // Closing the connection lets go of whatever it still holds.
    xcb_disconnect(m_connection);
}

void X11CompositorGuard::wake(char reason) {
    auto written = ::write(m_wakeWrite, &reason, 1);
    (void)written;
}

void X11CompositorGuard::announceShownWindows(std::vector<xcb_window_t> windows) {
    std::unique_lock lock(m_mutex);
    m_shown = std::move(windows);
    ++m_requested;
    lock.unlock();
    wake(wakeForWindows);
}

void X11CompositorGuard::setShownWindows(std::vector<xcb_window_t> windows) {
    std::unique_lock lock(m_mutex);
    bool const needsClaim = !windows.empty();
    m_shown = std::move(windows);
    auto const wanted = ++m_requested;
    lock.unlock();
    wake(wakeForWindows);
    if (!needsClaim)
        return;
    lock.lock();
    // The guard answers within a round trip to the server; the bound only
    // keeps a wedged server from hanging the caller too.
    m_settled.wait_for(lock, std::chrono::seconds(2), [&] { return m_isClaimHeld || m_applied >= wanted; });
}

void X11CompositorGuard::setNoWindowShown(uint64_t releaseAfterMarker) {
    std::unique_lock lock(m_mutex);
    m_shown.clear();
    m_releaseAfter = releaseAfterMarker;
    ++m_requested;
    lock.unlock();
    wake(wakeForWindows);
}

void X11CompositorGuard::handleEvent(const xcb_generic_event_t& event) {
    // Whatever composited the windows may be gone: empty them before the
    // server draws them itself, then let the frozen frame go.
    if (m_watch->ownerChange(event)) {
        releaseNow();
        return;
    }
    if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        auto const& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window != m_watch->window() || notify.atom != m_releaseMarker)
            return;
        {
            std::lock_guard lock(m_mutex);
            ++m_markersSeen;
        }
        applyHold();
    }
}

void X11CompositorGuard::run() {
    pollfd watched[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    while (true) {
        if (System::poll(watched, 2, std::nullopt).isError())
            return;
        while (auto* raw = xcb_poll_for_event(m_connection)) {
            X11Reply<xcb_generic_event_t> event(raw);
            handleEvent(*event);
        }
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
            applyHold();
        }
    }
}

void X11CompositorGuard::applyHold() {
    std::unique_lock lock(m_mutex);
    bool const wantsHold = !m_shown.empty();
    // The caller's windows are emptied on the server once its marker has
    // come through.
    bool const mayRelease = m_markersSeen >= m_releaseAfter;
    auto const applied = m_requested;
    lock.unlock();
    if (wantsHold && !m_isHolding) {
        // Waited for, so the claim is in place before the caller shows a
        // window.
        discard(xcb_composite_get_overlay_window_reply(
            m_connection, xcb_composite_get_overlay_window(m_connection, m_root), nullptr));
        m_isHolding = true;
    } else if (!wantsHold && m_isHolding && mayRelease) {
        xcb_composite_release_overlay_window(m_connection, m_root);
        xcb_flush(m_connection);
        m_isHolding = false;
    }
    lock.lock();
    m_isClaimHeld = m_isHolding;
    m_applied = applied;
    m_settled.notify_all();
}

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
    lock.lock();
    m_isClaimHeld = false;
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
