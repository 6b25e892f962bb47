// Matching the frontmost window to its application with the index warm: the
// work done on every activation once the window's properties are in.
#include "DesktopEntries/DesktopEntryIndex.h"

#include <benchmark/benchmark.h>
#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

using namespace leafshade;

namespace {

// A desktop the size of a full one: a thousand entries, a few hundred with
// StartupWMClass, every one with a program.
std::shared_ptr<const DesktopEntryIndex> syntheticIndex(const std::string& ownProgram) {
    std::vector<DesktopEntry> entries;
    for (int i = 0; i < 1000; ++i) {
        DesktopEntry entry;
        entry.id = "org.example.Application" + std::to_string(i);
        entry.path = "/usr/share/applications/" + entry.id + ".desktop";
        entry.displayName = "Application " + std::to_string(i);
        entry.isApplication = true;
        if (i % 3 == 0)
            entry.startupWMClass = "Application" + std::to_string(i);
        entry.programs = {"/usr/bin/application" + std::to_string(i)};
        entries.push_back(std::move(entry));
    }
    DesktopEntry own;
    own.id = "org.example.Last";
    own.isApplication = true;
    own.programs = {ownProgram};
    entries.push_back(std::move(own));
    return std::make_shared<const DesktopEntryIndex>(std::move(entries));
}

std::string ownProgram() {
    char path[PATH_MAX];
    auto length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

void identify(benchmark::State& state, WindowIdentity window, const char* expected) {
    auto index = syntheticIndex(ownProgram());
    for (auto _ : state) {
        auto id = index->identify(window);
        benchmark::DoNotOptimize(id);
        if (id.value_or("") != expected) {
            state.SkipWithError("wrong application");
            break;
        }
    }
}

} // namespace

// The first rule answers.
BENCHMARK_CAPTURE(identify, gtkApplicationID,
                  WindowIdentity{.gtkApplicationID = "org.example.Application500"},
                  "org.example.Application500");
// StartupWMClass misses, the ID matches with letter case ignored.
BENCHMARK_CAPTURE(identify, wmClassAsID,
                  WindowIdentity{.wmClassInstance = "org.example.application500", .wmClassClass = "Unknown"},
                  "org.example.Application500");
// Every rule before it misses: the program of the process, through /proc.
BENCHMARK_CAPTURE(identify, processProgram,
                  WindowIdentity{.wmClassInstance = "unknown", .wmClassClass = "Unknown", .pid = ::getpid()},
                  "org.example.Last");
