#include "Preferences/FilePreferencesStore.h"
#include "State/AppState.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>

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

// True when the folder lives in memory, where a write costs nothing like
// what it costs on a disk.
bool isInMemory(const fs::path& folder) {
    struct statfs info{};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

ino_t inodeOf(const fs::path& file) {
    struct stat info{};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Dragging the intensity slider across its range: 1,000 steps through the
// state, one a millisecond as a quick drag sends them, with realistic other
// settings in the file. The time is what the main thread spends in the steps
// themselves (the pauses between them are left out): what the slider feels.
// The file follows behind; the counters say how often it was replaced during
// the drag and how long writing what was left took afterwards, as at quit.
// Run it with TMPDIR on a disk: a folder in memory hides the cost of a write.
void thousandSliderSteps(benchmark::State& state) {
    using namespace std::chrono;
    TemporaryFolder folder;
    if (isInMemory(folder.path())) {
        state.SkipWithError("the temporary folder is in memory; point TMPDIR at a folder on a disk");
        return;
    }
    SystemClock clock;
    auto const file = folder.path() / "leafshade" / "preferences.json";
    FilePreferencesStore store(file, clock);
    AppState appState(store);
    for (int i = 0; i < 5; ++i)
        appState.addExcludedApplication(
            {"org.example.app" + std::to_string(i), "App " + std::to_string(i),
             "file:///usr/share/applications/app" + std::to_string(i) + ".desktop"});
    for (int i = 0; i < 4; ++i)
        appState.addScheduleInterval(i * 300, i * 300 + 120);
    store.flush();

    nanoseconds longestStep{0};
    nanoseconds flushTime{0};
    int replacements = 0;
    for (auto _ : state) {
        nanoseconds steps{0};
        ino_t inode = inodeOf(file);
        for (int step = 0; step < 1000; ++step) {
            auto const begin = steady_clock::now();
            appState.setIntensity(static_cast<float>(step % 450) / 1000.0f);
            auto const took = steady_clock::now() - begin;
            steps += took;
            longestStep = std::max(longestStep, duration_cast<nanoseconds>(took));
            std::this_thread::sleep_for(milliseconds(1));
            if (auto now = inodeOf(file); now != inode) {
                inode = now;
                ++replacements;
            }
        }
        state.SetIterationTime(duration<double>(steps).count());
        auto const begin = steady_clock::now();
        store.flush();
        flushTime += steady_clock::now() - begin;
    }
    auto const iterations = static_cast<double>(state.iterations());
    state.counters["longest_step_us"] = static_cast<double>(duration_cast<microseconds>(longestStep).count());
    state.counters["files_per_drag"] = replacements / iterations;
    state.counters["flush_ms"] = duration<double, std::milli>(flushTime).count() / iterations;
}
BENCHMARK(thousandSliderSteps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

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
    auto document = PreferencesFile::parse(PreferencesFile::serialize(PreferencesDocument{}).value());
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
