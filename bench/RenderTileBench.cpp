#include "Texture/TextureRenderer.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <string>

using namespace leafshade;

namespace {

enum class Renderer {
    fast,
    scalar,
};

// CPU time of the whole process, all threads together. Wall-clock time alone
// hides how much work the threads do, and on a busy machine it mostly
// measures the scheduler.
double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void renderTile(benchmark::State& state, TextureRenderingInputs const& inputs, double scale,
                Renderer renderer) {
    double const cpuAtStart = processCpuMilliseconds();
    for (auto _ : state) {
        auto image = renderer == Renderer::fast
                         ? TextureRenderer::renderTile(std::nullopt, inputs, scale)
                         : ScalarTextureRenderer::renderTile(std::nullopt, inputs, scale);
        benchmark::DoNotOptimize(image->premultipliedRGBA.data());
    }
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(processCpuMilliseconds() - cpuAtStart, benchmark::Counter::kAvgIterations);
    auto const size = TextureRenderer::tileSize(scale);
    state.SetItemsProcessed(state.iterations() * size * size);
}

// Time is wall-clock time: the fast renderer spreads its work over threads.
// RenderTile/<preset id>/<scale> and RenderTileScalar/<preset id>/<scale>,
// registered side by side so one run shows the speed-up per preset.
[[maybe_unused]] bool const registered = [] {
    struct Scale {
        double value;
        char const* name;
    };
    for (auto const& preset : TexturePreset::allCases()) {
        for (auto const& [scale, scaleName] :
             {Scale{1.0, "1"}, Scale{1.5, "1.5"}, Scale{2.0, "2"}, Scale{3.0, "3"}}) {
            auto const& inputs = preset.configuration.renderingInputs;
            auto const suffix = preset.id + "/" + scaleName;
            benchmark::RegisterBenchmark(("RenderTile/" + suffix).c_str(), renderTile, inputs, scale,
                                         Renderer::fast)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("RenderTileScalar/" + suffix).c_str(), renderTile, inputs, scale,
                                         Renderer::scalar)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
