#pragma once

#include "EventLoop/EventLoop.h"
#include "EventLoop/UniqueFd.h"

#include <functional>

namespace leafshade {

// SIGTERM, SIGINT and SIGHUP as events of the main loop, read from a
// signalfd, so the program ends the orderly way (preferences flushed, the
// instance socket removed) instead of dying where it stood.
class TerminationSignals {
public:
    // Blocks the signals in the calling thread and every thread it starts
    // later; call first thing, before any thread exists, or a thread that
    // has them unblocked takes them and ends the process.
    static void block();

    // Watches for the signals; `onSignal` gets the signal number. When no
    // signalfd can be made the signals are unblocked again, so they still
    // end the process, only without the cleanup.
    TerminationSignals(EventLoop& loop, std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    UniqueFd m_fd;
    Subscription m_watch;
};

} // namespace leafshade
