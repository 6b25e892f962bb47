#include "Preferences/FilePreferencesStore.h"
#include "State/AppState.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>

using namespace leafshade;
namespace fs = std::filesystem;

namespace {

// A folder under the system's temporary folder (TMPDIR decides the disk),
// removed when the benchmark ends.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "leafshade-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Dragging the intensity slider: every step is one write through the state,
// each durable before the next begins. One iteration is 1,000 steps, with
// realistic other settings in the file.
void thousandSliderSteps(benchmark::State& state) {
    TemporaryFolder folder;
    SystemClock clock;
    FilePreferencesStore store(folder.path() / "leafshade" / "preferences.json", clock);
    AppState appState(store);
    for (int i = 0; i < 5; ++i)
        appState.addExcludedApplication(
            {"org.example.app" + std::to_string(i), "App " + std::to_string(i),
             "file:///usr/share/applications/app" + std::to_string(i) + ".desktop"});
    for (int i = 0; i < 4; ++i)
        appState.addScheduleInterval(i * 300, i * 300 + 120);
    for (auto _ : state) {
        for (int step = 0; step < 1000; ++step)
            appState.setIntensity(static_cast<float>(step % 450) / 1000.0f);
    }
    state.counters["writes/s"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(thousandSliderSteps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same file contents turned into text 1,000 times, without touching the
// disk: how much of a write is not waiting for the disk.
void thousandSerializations(benchmark::State& state) {
    TemporaryFolder folder;
    SystemClock clock;
    FilePreferencesStore store(folder.path() / "preferences.json", clock);
    AppState appState(store);
    for (int i = 0; i < 5; ++i)
        appState.addExcludedApplication(
            {"org.example.app" + std::to_string(i), "App " + std::to_string(i),
             "file:///usr/share/applications/app" + std::to_string(i) + ".desktop"});
    auto document = PreferencesFile::parse(*PreferencesFile::serialize(PreferencesDocument{}));
    for (auto const& key : {"excludedApplications", "schedule"}) {
        if (auto value = store.object(key))
            document->set(key, *value);
    }
    for (auto _ : state) {
        for (int step = 0; step < 1000; ++step) {
            document->set("textureIntensity", static_cast<double>(static_cast<float>(step % 450) / 1000.0f));
            benchmark::DoNotOptimize(PreferencesFile::serialize(*document));
        }
    }
}
BENCHMARK(thousandSerializations)->Unit(benchmark::kMillisecond);

} // namespace
