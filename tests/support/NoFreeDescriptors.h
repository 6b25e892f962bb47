#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace leafshade::testing {

// While it lives, the process may open no further descriptor: the limit is
// lowered to the lowest free number, so the next open() (inotify_init1,
// timerfd_create, eventfd...) fails with EMFILE. The limit is restored when
// it goes, or earlier with restore().
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        if (::getrlimit(RLIMIT_NOFILE, &m_original) != 0)
            return;
        int const lowestFree = ::dup(0);
        if (lowestFree < 0)
            return;
        ::close(lowestFree);
        rlimit exhausted = m_original;
        exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_isInForce = ::setrlimit(RLIMIT_NOFILE, &exhausted) == 0;
    }
    ~NoFreeDescriptors() { restore(); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    // Whether the limit could be lowered; a test without it shows nothing.
    bool isInForce() const { return m_isInForce; }
    void restore() {
        if (m_isInForce)
            ::setrlimit(RLIMIT_NOFILE, &m_original);
        m_isInForce = false;
    }

private:
    rlimit m_original{};
    bool m_isInForce = false;
};

} // namespace leafshade::testing
