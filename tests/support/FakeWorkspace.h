#pragma once

#include "Platform/Workspace.h"
#include "Support/Signal.h"

namespace leafshade::testing {

// A workspace the test drives: it names a frontmost application and posts
// activation and termination notices when told.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override {
        ++frontmostQueries;
        return frontmost;
    }
    Subscription
    onDidActivateApplication(std::function<void(const std::optional<RunningApplication>&)> handler) override {
        return m_activated.connect(std::move(handler));
    }
    Subscription onDidTerminateApplication(std::function<void()> handler) override {
        return m_terminated.connect(std::move(handler));
    }

    // Makes `application` frontmost and says so, as the window system would.
    void activate(std::optional<RunningApplication> application) {
        frontmost = application;
        m_activated.emit(application);
    }
    void terminate(std::optional<RunningApplication> nowFrontmost) {
        frontmost = std::move(nowFrontmost);
        m_terminated.emit();
    }
    size_t subscriberCount() const { return m_activated.subscriberCount() + m_terminated.subscriberCount(); }

    std::optional<RunningApplication> frontmost;
    mutable int frontmostQueries = 0;

private:
    Signal<const std::optional<RunningApplication>&> m_activated;
    Signal<> m_terminated;
};

} // namespace leafshade::testing
