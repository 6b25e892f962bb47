#include "Automation/URLCommand.h"

#include <benchmark/benchmark.h>

using namespace leafshade;

// Parsing is on the main thread for every forwarded URL; this keeps an eye on
// its cost for the common shapes of URL.
static void BM_ParseToggle(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(URLCommandParser::parse("ririvazuvire://toggle"));
}
BENCHMARK(BM_ParseToggle);

static void BM_ParseIntensity(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            URLCommandParser::parse("ririvazuvire://intensity?source=script&value=0.2#x"));
}
BENCHMARK(BM_ParseIntensity);
