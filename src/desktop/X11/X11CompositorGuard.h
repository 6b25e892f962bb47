#pragma once

#include "Platform/MainQueue.h"
#include "X11/X11SelectionOwnerWatcher.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace leafshade {

// Holds the claim on the compositor's overlay window while overlay windows
// show, from a thread and an X connection of its own, so that letting go
// never waits for the main loop:
//
// - When the compositor goes (its selection loses its owner or changes
//   hands), the shown windows are emptied and the claim let go at once, even
//   while the main loop is busy or hung. It watches the selection with the
//   same X11SelectionWatch as the main connection does, on its own
//   connection. Without that the compositor's last
//   frame would stay frozen on the screen until the loop got round to it.
// - On SIGTSTP (Ctrl+Z in a terminal) the same happens, then the process
//   stops itself with SIGSTOP. While stopped it holds nothing, so a
//   compositor that exits meanwhile freezes nothing. On SIGCONT `onResume`
//   runs on the main queue, to show the windows again once composited.
//
// SIGSTOP itself cannot be caught: a process stopped that way still holds
// its claim, and a compositor that exits meanwhile leaves its last frame on
// the screen until the process resumes or ends.
class X11CompositorGuard {
public:
    // None when no second connection or thread can be had; the caller then
    // holds the claim on its own connection.
    static std::unique_ptr<X11CompositorGuard> start(MainQueue& mainQueue, std::function<void()> onResume);
    ~X11CompositorGuard();
    X11CompositorGuard(const X11CompositorGuard&) = delete;
    X11CompositorGuard& operator=(const X11CompositorGuard&) = delete;

    // The overlay windows shown now; the claim is held while there are any.
    // Call it before showing a window: it returns once the claim is in
    // place, so no window is ever shown without it. It waits for nothing
    // when the claim is held already.
    void setShownWindows(std::vector<xcb_window_t> windows);
    // The same without waiting, for windows about to show: the claim is
    // taken meanwhile, and setShownWindows() later finds it in place.
    void announceShownWindows(std::vector<xcb_window_t> windows);

    // No window shows any more. The guard's connection is not ordered with
    // the caller's, so the claim goes only once the server has carried out
    // what the caller sent before: the caller then changes the property
    // releaseMarkerAtom() on releaseMarkerWindow() (any value), counting
    // the changes, and passes the count. The server's PropertyNotify tells
    // the guard when; nobody waits for it.
    void setNoWindowShown(uint64_t releaseAfterMarker);
    xcb_window_t releaseMarkerWindow() const { return m_watch ? m_watch->window() : xcb_window_t{XCB_NONE}; }
    static constexpr char const* releaseMarkerAtom = "_LEAFSHADE_RELEASE_AFTER";

private:
    X11CompositorGuard(MainQueue& mainQueue, std::function<void()> onResume, xcb_connection_t* connection,
                       int screenNumber, int wakePipe[2]);
    void run();
    void handleEvent(const xcb_generic_event_t& event);
    void applyHold();
    // Empties the shown windows and lets the claim go.
    void releaseNow();
    void stopProcess();
    void wake(char reason);

    MainQueue& m_mainQueue;
    std::function<void()> m_onResume;
    xcb_connection_t* m_connection;
    xcb_window_t m_root{XCB_NONE};
    // The compositor's selection.
    std::unique_ptr<X11SelectionWatch> m_watch;
    xcb_atom_t m_releaseMarker{XCB_NONE};
    int m_wakeRead;
    int m_wakeWrite;

    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::vector<xcb_window_t> m_shown;
    // Requests of the main thread, counted; the guard records how many it
    // has carried out.
    uint64_t m_requested{0};
    uint64_t m_applied{0};
    // Release markers: the count the last setNoWindowShown() named, and
    // how many the guard has seen.
    uint64_t m_releaseAfter{0};
    uint64_t m_markersSeen{0};
    // Whether the claim is in place, for callers that need it.
    bool m_isClaimHeld{false};
    // Touched by the guard's thread alone.
    bool m_isHolding{false};
    std::thread m_thread;
};

} // namespace leafshade
