#pragma once

#include "EventLoop/EventLoop.h"
#include "EventLoop/UniqueFd.h"

#include <functional>
#include <string>
#include <sys/types.h>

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

    // Who sent a signal, as the kernel tells it: 0 for the kernel itself or
    // a terminal's line discipline (Ctrl+C, a hang-up).
    struct Sender {
        pid_t pid;
        uid_t uid;
    };
    // Watches for the signals; `onSignal` gets the signal number and its
    // sender. When no signalfd can be made the signals are unblocked again,
    // so they still end the process, only without the cleanup.
    TerminationSignals(EventLoop& loop, std::function<void(int signal, Sender sender)> onSignal);
    ~TerminationSignals();

    // "SIGTERM from process 1234 (pkill)", for the log line that says why
    // the program ended.
    static std::string describe(int signal, Sender sender);
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void readSignals();

    std::function<void(int, Sender)> m_onSignal;
    UniqueFd m_fd;
    Subscription m_watch;
};

} // namespace leafshade
