/*
 * Makes one poll(2) pass over the given sources and calls onReadable() on those with something to
 * report, answering how many it called.
 */
#include "EventLoop/FdEventSource.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace leafshade {

int dispatchReadySources(std::span<FdEventSource* const> sources, std::chrono::milliseconds timeout) {
    std::vector<pollfd> descriptors;
    std::vector<FdEventSource*> watched;
    for (auto* source : sources) {
        if (source && source->fd() >= 0) {
            descriptors.push_back({.fd = source->fd(), .events = POLLIN, .revents = 0});
            // Grows in step with descriptors, so one index serves both: from {null, fd -1, fd 7},
            // fd 7 lands at 0 in each.
            watched.push_back(source);
        }
    }
    int ready = 0;
    do {
        ready = ::poll(descriptors.data(), descriptors.size(), static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return 0;
    int dispatched = 0;
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (descriptors[i].revents & (POLLIN | POLLERR | POLLHUP)) {
            watched[i]->onReadable();
            ++dispatched;
        }
    }
    return dispatched;
}

} // namespace leafshade
