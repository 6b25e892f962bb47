#include "EventLoop/TerminationSignals.h"

#include "EventLoop/SourceFailure.h"
#include "System/System.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace leafshade {

namespace {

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

TerminationSignals::TerminationSignals(EventLoop& loop, std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal)) {
    auto set = terminationSignals();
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

void TerminationSignals::readSignals() {
    signalfd_siginfo info;
    for (;;) {
        auto read = System::read(m_fd.get(), &info, sizeof info);
        if (read.isError() || read.value() != sizeof info)
            return;
        if (m_onSignal)
            m_onSignal(static_cast<int>(info.ssi_signo));
    }
}

} // namespace leafshade
