/*
 * An event loop for tests built on poll(). Watches, timers and tasks sit in one shared registry;
 * subscriptions point to it weakly, so dropping one after the loop is gone does nothing. Each turn
 * of runOnce waits, collects what is due, then calls watches, timers and tasks in that order.
 * dispatchReadySources is separate and polls a given list of sources once.
 */
#include "support/PollEventLoop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <utility>
#include <vector>

namespace leafshade {

void PollEventLoop::post(std::function<void()> task) {
    m_registry->tasks.push_back(std::move(task));
}

Subscription PollEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
    auto id = m_registry->nextId++;
    m_registry->watches[id] = {fd, std::make_shared<std::function<void()>>(std::move(onReadable))};
    return Subscription([weak = std::weak_ptr(m_registry), id] {
        if (auto registry = weak.lock())
            registry->watches.erase(id);
    });
}

Subscription PollEventLoop::watchWritable(int fd, std::function<void()> onWritable) {
    auto id = m_registry->nextId++;
    m_registry->watches[id] = {fd, std::make_shared<std::function<void()>>(std::move(onWritable)), POLLOUT};
    return Subscription([weak = std::weak_ptr(m_registry), id] {
        if (auto registry = weak.lock())
            registry->watches.erase(id);
    });
}

Subscription PollEventLoop::startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) {
    auto id = m_registry->nextId++;
    m_registry->timers[id] = {std::chrono::steady_clock::now() + delay,
                              std::make_shared<std::function<void()>>(std::move(onTimeout))};
    return Subscription([weak = std::weak_ptr(m_registry), id] {
        if (auto registry = weak.lock())
            registry->timers.erase(id);
    });
}

// Returns false when nothing is registered or poll() fails, and true otherwise, even if the wait
// ran out with nothing to call.
bool PollEventLoop::runOnce(std::chrono::milliseconds maximumWait) {
    auto& registry = *m_registry;
    if (registry.watches.empty() && registry.timers.empty() && registry.tasks.empty())
        return false;

    auto now = std::chrono::steady_clock::now();
    auto wait = registry.tasks.empty() ? maximumWait : std::chrono::milliseconds(0);
    for (auto const& [id, timer] : registry.timers) {
        // Rounded up, since 0.4 ms cut to 0 would spin until the timer is due. Overdue timers are
        // raised to 0 because poll() takes a negative timeout as endless.
        auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now);
        wait = std::min(wait, std::max(untilDue, std::chrono::milliseconds(0)));
    }

    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (auto const& [id, watch] : registry.watches) {
        fds.push_back({watch.fd, watch.events, 0});
        ids.push_back(id);
    }
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    // After EINTR ready is -1: the descriptors are skipped below, but timers and tasks still get
    // their turn.
    if (ready < 0 && errno != EINTR)
        return false;

    // Collect first, then call: a callback may add or drop watches and timers.
    std::vector<Callback> due;
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        if (auto it = registry.watches.find(ids[i]); it != registry.watches.end())
            due.push_back(it->second.callback);
    }
    now = std::chrono::steady_clock::now();
    std::vector<uint64_t> fired;
    for (auto const& [id, timer] : registry.timers) {
        if (timer.due <= now)
            fired.push_back(id);
    }
    // Tasks posted by this turn's callbacks wait for the next turn.
    auto tasks = std::exchange(registry.tasks, {});
    // A callback may destroy the loop, which leaves `registry` dangling. From here on the registry
    // is reached only through this pointer, and the turn ends once it is gone.
    auto weak = std::weak_ptr(m_registry);
    for (auto const& callback : due) {
        // A watch dropped by an earlier callback of this turn must stay quiet.
        auto registryNow = weak.lock();
        if (!registryNow)
            return true;
        // Compares callback pointers, so a new watch that reuses the same descriptor is not
        // mistaken for the old one.
        bool stillWatched = std::any_of(registryNow->watches.begin(), registryNow->watches.end(),
                                        [&](auto const& entry) { return entry.second.callback == callback; });
        if (stillWatched)
            (*callback)();
    }
    for (auto id : fired) {
        auto registryNow = weak.lock();
        if (!registryNow)
            return true;
        auto it = registryNow->timers.find(id);
        if (it == registryNow->timers.end())
            continue;
        // The copy keeps the function alive while it runs. Erasing first makes the timer fire once
        // and lets the callback cancel or start timers freely.
        auto callback = it->second.callback;
        registryNow->timers.erase(it);
        (*callback)();
    }
    for (auto& task : tasks) {
        if (weak.expired())
            return true;
        task();
    }
    return true;
}

void PollEventLoop::run() {
    // Cleared on entry, so a quit asked for before run() has no effect.
    m_quit = false;
    while (!m_quit && runOnce(std::chrono::hours(1))) {
    }
}

int dispatchReadySources(std::span<FdEventSource* const> sources, std::chrono::milliseconds timeout) {
    std::vector<pollfd> descriptors;
    std::vector<FdEventSource*> watched;
    for (auto* source : sources) {
        // Skipped sources go into neither vector, which keeps index i pointing at the same source
        // in both.
        if (source && source->fd() >= 0) {
            descriptors.push_back({.fd = source->fd(), .events = POLLIN, .revents = 0});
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
        // Hang-ups and errors count as readable, so the source gets to see the end of its stream.
        if (descriptors[i].revents & (POLLIN | POLLERR | POLLHUP)) {
            watched[i]->onReadable();
            ++dispatched;
        }
    }
    return dispatched;
}

} // namespace leafshade
