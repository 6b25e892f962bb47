#pragma once

#include "Support/Signal.h"

#include <functional>
#include <utility>

namespace leafshade {

// One observable value of the application state.
//
// Assigning stores the value, fires the owner's state-wide change signal, then
// delivers the value to every subscriber in subscription order. Each delivery
// carries the value of its own assignment: when a subscriber assigns again
// during a delivery, the nested assignment runs to completion first and the
// outer delivery then goes on with the outer value, which is what the
// remaining subscribers were promised. Reading the property always gives the
// latest stored value. Repeats are delivered too; subscribers that care drop
// them themselves.
template<typename T> class Observable {
public:
    Observable(T initial, const Signal<>& changeSignal)
        : m_value(std::move(initial))
        , m_changeSignal(changeSignal) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    void set(T value) {
        m_value = value;
        deliver(value);
    }

    // An in-place change (append, removal, flipping a member...) counts as one
    // assignment of the final value.
    template<typename Mutator> void mutate(Mutator&& mutator) {
        std::forward<Mutator>(mutator)(m_value);
        T const delivered = m_value;
        deliver(delivered);
    }

    // Hands the current value to the handler before returning.
    Subscription subscribe(std::function<void(const T&)> handler) const {
        auto token = m_subscribers.connect(handler);
        T const current = m_value;
        handler(current);
        return token;
    }

private:
    // Delivers a value of its own, not m_value: a nested assignment may
    // replace m_value while the remaining subscribers still have to receive
    // this one.
    void deliver(const T& delivered) {
        m_changeSignal.emit();
        m_subscribers.emit(delivered);
    }

    T m_value;
    const Signal<>& m_changeSignal;
    Signal<const T&> m_subscribers;
};

} // namespace leafshade
