#pragma once

#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/WallClockTimer.h"

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace leafshade::testing {

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start)
        : m_now(start) {}
    Instant now() const override { return m_now; }
    void set(Instant instant) { m_now = instant; }

private:
    Instant m_now;
};

// A main queue that keeps posted tasks until the test runs them.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> task) override { m_tasks.push_back(std::move(task)); }
    size_t pendingCount() const { return m_tasks.size(); }
    // One turn of the loop: runs the tasks queued so far, not those they
    // queue in turn.
    void runTurn() {
        for (auto count = m_tasks.size(); count > 0 && !m_tasks.empty(); --count) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task();
        }
    }
    // Runs the tasks queued so far, plus any they queue in turn.
    void runAll() {
        while (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task();
        }
    }

private:
    std::deque<std::function<void()>> m_tasks;
};

// A wall-clock timer that records what it was asked and fires when told.
class FakeWallClockTimer final : public WallClockTimer {
public:
    void arm(Instant deadline, std::function<void()> handler) override {
        ++armCount;
        m_deadline = deadline;
        m_handler = std::move(handler);
    }
    void cancel() override {
        ++cancelCount;
        m_deadline.reset();
        m_handler = nullptr;
    }

    bool isPending() const { return m_deadline.has_value(); }
    std::optional<Instant> deadline() const { return m_deadline; }
    // Fires the pending deadline, as the platform would when it is reached.
    void fire() {
        auto handler = std::exchange(m_handler, nullptr);
        m_deadline.reset();
        if (handler)
            handler();
    }

    int armCount = 0;
    int cancelCount = 0;

private:
    std::optional<Instant> m_deadline;
    std::function<void()> m_handler;
};

} // namespace leafshade::testing
