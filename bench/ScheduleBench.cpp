// What one schedule re-evaluation costs: the controller fetches a calendar
// and asks both questions on every change, wake and transition.
#include "Automation/Calendar.h"
#include "Automation/ScheduleEvaluator.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace leafshade;
using namespace std::chrono;

namespace {

ScheduleConfiguration fourRanges() {
    ScheduleConfiguration configuration{.isEnabled = true, .intervals = {}};
    // Pairs are minutes after midnight: 420 to 540 is 07:00 to 09:00. The last one, 1320 to 360,
    // starts at 22:00 and ends at 06:00, so its end is smaller than its start.
    for (auto [start, end] : {std::pair{420, 540}, {600, 720}, {780, 1020}, {1320, 360}})
        configuration.intervals.push_back({.id = Uuid::random(), .startMinutes = start, .endMinutes = end});
    return configuration;
}

void BM_CalendarCurrent(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Calendar::current());
}
BENCHMARK(BM_CalendarCurrent);

void BM_Reevaluation(benchmark::State& state) {
    auto const configuration = fourRanges();
    // The instant is in UTC, where 23:17 is minute 1397, past the last range's start at 1320. The
    // local minute depends on the zone of the machine.
    auto const now = sys_days(2024y / March / 30) + hours(23) + minutes(17);
    for (auto _ : state) {
        // The calendar is fetched anew for each question, so one iteration includes two fetches.
        benchmark::DoNotOptimize(
            ScheduleEvaluator::permitsVisibility(now, configuration, Calendar::current()));
        benchmark::DoNotOptimize(ScheduleEvaluator::nextTransition(now, configuration, Calendar::current()));
    }
}
BENCHMARK(BM_Reevaluation);

} // namespace
