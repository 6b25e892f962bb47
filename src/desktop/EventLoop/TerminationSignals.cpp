/*
 * Turns SIGTERM, SIGINT and SIGHUP into callbacks on the main loop. block() must run first so that
 * the signals stay pending; the constructor then opens a signalfd for the same set, and the loop
 * calls readSignals() to hand each one to the handler.
 */
#include "EventLoop/TerminationSignals.h"

#include "EventLoop/SourceFailure.h"
#include "Files/SmallFile.h"
#include "Support/PrintableText.h"
#include "System/System.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace leafshade {

namespace {

// Blocking, the signalfd and the fallback unblocking share this set: a signal left unblocked would
// take its default action and bypass the descriptor.
sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void TerminationSignals::block() {
    auto set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(EventLoop& loop, std::function<void(int, Sender)> onSignal)
    : m_onSignal(std::move(onSignal)) {
    auto set = terminationSignals();
    // Non-blocking, so the draining loop in readSignals() ends with an error once nothing is
    // pending instead of stalling the main loop.
    m_fd.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!m_fd.isValid()) {
        reportFailedSource("Stopping cleanly on SIGTERM, SIGINT and SIGHUP",
                           Error::fromErrno("signalfd", errno));
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    m_watch = loop.watchReadable(m_fd.get(), [this] { readSignals(); });
}

TerminationSignals::~TerminationSignals() = default;

std::string TerminationSignals::describe(int signal, Sender sender) {
    std::string text = signal == SIGTERM  ? "SIGTERM"
                       : signal == SIGINT ? "SIGINT"
                       : signal == SIGHUP ? "SIGHUP"
                                          : "signal " + std::to_string(signal);
    if (sender.pid <= 0)
        return text + " from the kernel or the terminal";
    text += " from process " + std::to_string(sender.pid);
    // The sender may have exited by now; the text then keeps only its pid. With uid 0 sending to
    // another user, the result reads like "SIGHUP from process 812 (sshd) of user 0".
    auto const name = readSmallFile("/proc/" + std::to_string(sender.pid) + "/comm", 64);
    if (name.outcome == SmallFile::Outcome::Read) {
        auto command = name.text;
        while (!command.empty() && command.back() == '\n')
            command.pop_back();
        text += " (" + escapedControlCharacters(command) + ")";
    }
    if (sender.uid != ::getuid())
        text += " of user " + std::to_string(sender.uid);
    return text;
}

void TerminationSignals::readSignals() {
    signalfd_siginfo info;
    for (;;) {
        auto read = System::read(m_fd.get(), &info, sizeof info);
        if (read.isError() || read.value() != sizeof info)
            return;
        // The descriptor is read again after the handler returns, so the handler must not destroy
        // this object.
        if (m_onSignal)
            m_onSignal(static_cast<int>(info.ssi_signo),
                       Sender{static_cast<pid_t>(info.ssi_pid), static_cast<uid_t>(info.ssi_uid)});
    }
}

} // namespace leafshade
