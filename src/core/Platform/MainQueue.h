#pragma once

#include <functional>

namespace leafshade {

// The main thread's task queue. A posted task runs later, in its own turn of
// the main loop, never inside the call that posted it.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> task) = 0;
};

} // namespace leafshade
