// What one step of the intensity slider costs the open panel, with long
// lists: 500 excluded applications, and the schedule section open at 100
// daily ranges. Qt's offscreen platform; run as
//   QT_QPA_PLATFORM=offscreen build/release/bench/leafshade-panel-bench
// A step that redraws only the intensity section costs the same whatever
// the lists hold.

#include "Platform/MemoryPreferencesStore.h"
#include "State/AppState.h"
#include "UI/PanelWidget.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace leafshade;

struct Panel {
    // The lists are filled before the panel is made, so its setup leaves
    // nothing to the loop.
    static AppState& filled(AppState& state, int exclusions, int ranges) {
        for (int index = 0; index < exclusions; ++index) {
            auto const id = "org.example.App" + std::to_string(index);
            state.addExcludedApplication({id, "Application " + std::to_string(index), std::nullopt});
        }
        for (int index = 0; index < ranges; ++index)
            state.addScheduleInterval(index * 14, index * 14 + 7);
        return state;
    }

    explicit Panel(int exclusions, int ranges, bool scheduleOpen)
        : state(store)
        , panel(PanelContext{.state = filled(state, exclusions, ranges),
                             .pauseReason = {},
                             .applications = nullptr,
                             .quit = {}}) {
        panel.show();
        if (scheduleOpen)
            panel.setScheduleExpanded(true, PanelWidget::Animation::immediate);
        QCoreApplication::processEvents();
    }

    MemoryPreferencesStore store;
    AppState state;
    PanelWidget panel;
};

void sliderStep(benchmark::State& run) {
    Panel fixture(static_cast<int>(run.range(0)), static_cast<int>(run.range(1)), run.range(2) != 0);
    bool up = false;
    for (auto _ : run) {
        up = !up;
        fixture.state.setIntensity(up ? 0.2f : 0.1845f);
        // The work deferred to the loop (retired menu entries) counts too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(sliderStep)
    ->ArgNames({"exclusions", "ranges", "open"})
    ->Args({0, 0, 0})
    ->Args({500, 0, 0})
    ->Args({500, 100, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Inside the loop, as the panel runs: deferred deletions are then done
    // where the step asks for them.
    QTimer::singleShot(0, [] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
