#include "App/AppDelegate.h"
#include "Cli/RenderCommand.h"
#include "Linux/LinuxScheduleServices.h"
#include "Platform/MemoryPreferencesStore.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tasks queued during start-up; this text-mode entry point runs them once
// before it reports and exits.
class StartUpQueue final : public leafshade::MainQueue {
public:
    void post(std::function<void()> task) override { m_tasks.push_back(std::move(task)); }
    void drain() {
        while (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task();
        }
    }

private:
    std::deque<std::function<void()>> m_tasks;
};

} // namespace

int main(int argc, char** argv) {
    using namespace leafshade;
    // Rendering a tile to a file needs no display and no running instance.
    if (argc > 1 && std::strcmp(argv[1], "render") == 0)
        return runRenderCommand(std::vector<std::string>(argv + 2, argv + argc));
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("leafshade %s\n", LEAFSHADE_VERSION);
        return 0;
    }
    MemoryPreferencesStore preferences;
    SystemClock clock;
    StartUpQueue mainQueue;
    LinuxScheduleServices schedule(clock);
    AppDelegate delegate({.preferences = preferences,
                          .clock = clock,
                          .mainQueue = mainQueue,
                          .scheduleTimer = schedule.timer(),
                          .systemEvents = schedule.systemEvents()});
    mainQueue.drain();
    auto const& state = delegate.appState();
    std::printf("Leafshade %s: %s, texture \"%s\" at intensity %.2f\n", LEAFSHADE_VERSION,
                state.statusText().c_str(), state.selectedPreset()->displayName.c_str(),
                static_cast<double>(state.configuration()->intensity));
    return 0;
}
