#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace leafshade {

// Tells work that may run after its owner is gone (a task posted to the main
// queue, the answer of another process, a subscription cancelled late)
// whether the owner still lives. The owner keeps one as a member; the work
// carries a watch() or is wrapped by guard():
//
//   m_queue.post(m_lifetime.guard([this] { dispatch(); }));
//   call(..., [this, alive = m_lifetime.watch()](uint answer) {
//       if (alive)
//           answered(answer);
//   });
//
// Everything runs on the main thread: a watch says nothing about an owner
// being destroyed on another thread meanwhile.
class Lifetime {
public:
    class Watch {
    public:
        explicit operator bool() const { return !m_token.expired(); }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<const char> token)
            : m_token(std::move(token)) {}
        std::weak_ptr<const char> m_token;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Watch watch() const { return Watch(m_token); }
    // Ends it before the owner's members go: what the owner's destructor
    // sets off (a connection closed, answers delivered) finds it gone.
    void end() { m_token.reset(); }

    // The task, doing nothing once the owner is gone.
    template<typename Task> std::function<void()> guard(Task task) const {
        return [alive = watch(), task = std::move(task)]() mutable {
            if (alive)
                task();
        };
    }

private:
    std::shared_ptr<const char> m_token = std::make_shared<const char>('\0');
};

} // namespace leafshade
