#pragma once

#include "Support/Subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace leafshade {

// A synchronous, single-threaded signal with token-based subscriptions.
//
// Handlers run in subscription order. Delivery works on a snapshot of the
// subscriber list, so a handler may subscribe, cancel its own token or cancel
// another's while a delivery is running:
//  - a subscriber added during a delivery is not called by that delivery;
//  - a subscriber cancelled during a delivery is not called afterwards, not
//    even by the delivery already under way;
//  - a handler that cancels itself finishes running safely, because the
//    snapshot keeps its entry alive until the delivery ends.
// A token may also be destroyed after the signal itself; it then does nothing.
template<typename... Args> class Signal {
public:
    using Handler = std::function<void(Args...)>;

    Signal()
        : m_registry(std::make_shared<Registry>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() {
        for (auto& entry : m_registry->entries)
            entry->isActive = false;
    }

    Subscription connect(Handler handler) const {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
        m_registry->entries.push_back(entry);
        std::weak_ptr<Registry> weakRegistry = m_registry;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakRegistry, weakEntry] {
            auto registry = weakRegistry.lock();
            auto cancelled = weakEntry.lock();
            if (!registry || !cancelled)
                return;
            cancelled->isActive = false;
            std::erase(registry->entries, cancelled);
        });
    }

    void emit(Args... args) const {
        auto snapshot = m_registry->entries;
        for (auto& entry : snapshot) {
            if (entry->isActive)
                entry->handler(args...);
        }
    }

    size_t subscriberCount() const { return m_registry->entries.size(); }

private:
    struct Entry {
        Handler handler;
        bool isActive;
    };
    struct Registry {
        std::vector<std::shared_ptr<Entry>> entries;
    };

    std::shared_ptr<Registry> m_registry;
};

} // namespace leafshade
