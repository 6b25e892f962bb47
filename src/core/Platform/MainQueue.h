#pragma once

#include <functional>
#include <memory>

namespace leafshade {

// The main thread's task queue. A posted task runs later, in its own turn of
// the main loop, never inside the call that posted it.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> task) = 0;
};

// Runs its task once, in a later turn of the main queue, however often it is
// asked for before then: a burst of notifications (a hot-plug, a keymap
// change) becomes one piece of work. A request still queued when the owner
// goes does nothing.
class CoalescedTask {
public:
    CoalescedTask(MainQueue& queue, std::function<void()> task)
        : m_queue(queue)
        , m_state(std::make_shared<State>(std::move(task))) {}
    CoalescedTask(const CoalescedTask&) = delete;
    CoalescedTask& operator=(const CoalescedTask&) = delete;

    // Whether a run is queued and has not begun.
    bool isPending() const { return m_state->isPending; }

    void request() {
        if (m_state->isPending)
            return;
        m_state->isPending = true;
        m_queue.post([weak = std::weak_ptr<State>(m_state)] {
            auto state = weak.lock();
            if (!state)
                return;
            state->isPending = false;
            state->task();
        });
    }

private:
    struct State {
        explicit State(std::function<void()> work)
            : task(std::move(work)) {}
        std::function<void()> task;
        bool isPending = false;
    };
    MainQueue& m_queue;
    std::shared_ptr<State> m_state;
};

} // namespace leafshade
