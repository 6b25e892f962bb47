// Reading every installed desktop entry again, as the catalog does after a
// change in an application folder: the size of a desktop with many packages
// and Flatpaks (about 5,000 entries of a few kilobytes, most translated into
// dozens of languages).
#include "DesktopEntries/DesktopEntryIndex.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace leafshade;

namespace {

// Both the number of files written and the number the scan must return, so the check in
// rescanEntries follows when it changes.
constexpr int entryCount = 5000;

class EntryFolder {
public:
    EntryFolder() {
        std::string pattern = "/tmp/leafshade-bench-XXXXXX";
        // mkdtemp fills in the X's in place, so pattern has to be writable and holds the real path
        // afterwards.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        // Creates the applications folder along with vendor; ofstream creates no folders itself.
        std::filesystem::create_directories(folder() + "/vendor");
        static constexpr char const* languages[] = {
            "ar",    "bg", "ca", "cs", "da", "de", "el", "en_GB", "eo", "es", "et",    "eu",   "fi", "fr",
            "gl",    "he", "hr", "hu", "id", "it", "ja", "ko",    "lt", "lv", "nb",    "nl",   "pl", "pt",
            "pt_BR", "ro", "ru", "sk", "sl", "sr", "sv", "tr",    "uk", "vi", "zh_CN", "zh_TW"};
        for (int i = 0; i < entryCount; ++i) {
            auto const number = std::to_string(i);
            std::string text = "[Desktop Entry]\nType=Application\nName=Application " + number +
                               "\nGenericName=Tool\nComment=Does one thing well\n";
            // Forty languages, two lines each: 80 translated lines a file for the scan to sift.
            for (auto const* language : languages) {
                text += std::string("Name[") + language + "]=Application " + number + " " + language + "\n";
                text += std::string("Comment[") + language + "]=Does one thing well, in " + language + "\n";
            }
            // Some programs are on the PATH, most are not (every folder of
            // the PATH is then tried).
            text += i % 4 == 0 ? "Exec=env GDK_BACKEND=x11 sh -c true %U\n"
                               : "Exec=application-" + number + " %F\nTryExec=application-" + number + "\n";
            text += "Icon=org.example.Application" + number +
                    "\nCategories=Utility;\nMimeType=text/plain;\nStartupWMClass=Application" + number +
                    "\n\n[Desktop Action new-window]\nName=New Window\nExec=application-" + number +
                    " --new-window\n";
            // Entry 20 lands in vendor/application-20.desktop, entry 21 in
            // org.example.Application21.desktop. The 500 in the subfolder are counted too, so a
            // scan that doesn't descend fails the check.
            auto const place = i % 10 == 0 ? "/vendor/application-" : "/org.example.Application";
            std::ofstream(folder() + place + number + ".desktop") << text;
        }
    }
    ~EntryFolder() {
        // With an error_code, a failed removal is not thrown out of the destructor, which would
        // end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string folder() const { return m_root + "/applications"; }

private:
    std::string m_root;
};

void rescanEntries(benchmark::State& state) {
    // Built before the loop, so writing the files is not timed.
    EntryFolder entries;
    // The locale and search path are fixed, so results don't vary with the environment. The files
    // offer Name[de] but no Name[de_DE].
    DesktopEntrySources sources{.applicationFolders = {entries.folder()},
                                .locale = MessagesLocale::parse("de_DE.UTF-8"),
                                .searchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    for (auto _ : state) {
        auto index = DesktopEntryIndex::scan(sources);
        // A scan that loses entries would look faster, so a wrong count fails the run.
        if (index->entries().size() != entryCount) {
            state.SkipWithError("entries missing");
            break;
        }
        benchmark::DoNotOptimize(index);
    }
    state.counters["entries"] = entryCount;
}

} // namespace

// Scans are timed by the wall clock, while the CPU column adds up all threads of the process.
BENCHMARK(rescanEntries)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
