// The command line and the instance without a display: the same code paths
// as the desktop program, with an in-memory preferences store and a poll()
// loop in place of the application. End-to-end tests run it as real
// processes. Every change of the state is printed to standard output, one
// line each, so a test can check what was applied and in which order.
//
//   leafshade-test-host [--read-deadline-ms N] [--startup-delay-ms N]
//                       [--preferences FILE] [ARGUMENTS...]
//
// With --preferences the instance keeps its settings in FILE, as the program
// does in the user's preferences file; otherwise in memory.
//
// As the program, a command that finds no instance starts one in the
// background unless LEAFSHADE_FOREGROUND=1.

#include "App/AppCore.h"
#include "CommandLine/CommandLine.h"
#include "EventLoop/TerminationSignals.h"
#include "Instance/DetachedInstance.h"
#include "Instance/InstanceServer.h"
#include "Platform/MemoryPreferencesStore.h"
#include "Preferences/FilePreferencesStore.h"
#include "ScheduleSources/LinuxScheduleServices.h"
#include "support/FakeHotKeyService.h"
#include "support/FakeOverlayPlatform.h"
#include "support/FakeWorkspace.h"
#include "support/PollEventLoop.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <time.h>
#include <unistd.h>

using namespace leafshade;

namespace {

void printLine(const std::string& line) {
    // Unbuffered, one write per line: the test reads the file while we run.
    std::string text = line + "\n";
    auto written = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)written;
}

} // namespace

int main(int argc, char** argv) {
    std::chrono::milliseconds readDeadline{5000};
    std::chrono::milliseconds startupDelay{0};
    std::string preferencesFile;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--read-deadline-ms" && i + 1 < argc)
            readDeadline = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (argument == "--startup-delay-ms" && i + 1 < argc)
            startupDelay = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (argument == "--preferences" && i + 1 < argc)
            preferencesFile = argv[++i];
        else
            arguments.push_back(argument);
    }

    auto outcome = runCommandLine(arguments, commandLineEnvironmentFromProcess());
    if (auto* exit = std::get_if<CommandLineExit>(&outcome))
        return exit->code;
    auto& start = std::get<StartInstance>(outcome);

    // Stop cleanly on SIGTERM so the listener removes its socket.
    TerminationSignals::block();

    // A slow start-up: peers must wait in the socket's backlog meanwhile.
    if (startupDelay.count() > 0) {
        timespec wait{static_cast<time_t>(startupDelay.count() / 1000),
                      static_cast<long>(startupDelay.count() % 1000) * 1000000};
        nanosleep(&wait, nullptr);
    }

    PollEventLoop loop;
    SystemClock clock;
    std::unique_ptr<PreferencesStore> store;
    if (preferencesFile.empty())
        store = std::make_unique<MemoryPreferencesStore>();
    else
        store = std::make_unique<FilePreferencesStore>(preferencesFile, clock);
    auto& preferences = *store;
    LinuxScheduleServices schedule(clock, loop);
    // No display: one fake screen, a fake window system that can always show
    // the overlay, and small stand-in tiles. The state and the controllers
    // are the real ones.
    testing::FakeScreenService screens;
    screens.current = {testing::makeScreen("headless", 0, 1920, 1080, 1)};
    testing::FakeOverlayHost overlayHost;
    overlayHost.current = {.isAvailable = true, .reason = {}};
    testing::CountingRenderer renderer;
    // No windows, so never an excluded application in front.
    testing::FakeWorkspace workspace;
    // No window system to take chords from: every chord is free.
    testing::FakeHotKeyService hotKeys;
    AppCore core({.preferences = preferences,
                  .screens = screens,
                  .overlayHost = overlayHost,
                  .renderTile = renderer.function(),
                  .clock = clock,
                  .mainQueue = loop,
                  .scheduleTimer = schedule.timer(),
                  .systemEvents = schedule.systemEvents(),
                  .workspace = &workspace,
                  .hotKeys = &hotKeys});
    auto& state = core.appState();
    std::vector<Subscription> tokens;
    bool initial = true;
    tokens.push_back(state.userEnabled().subscribe([&](bool on) {
        if (!initial)
            printLine(std::string("userEnabled ") + (on ? "true" : "false"));
    }));
    tokens.push_back(state.configuration().subscribe([&](const TextureConfiguration& configuration) {
        if (!initial) {
            char text[64];
            std::snprintf(text, sizeof text, "intensity %.9g", static_cast<double>(configuration.intensity));
            printLine(text);
        }
    }));
    initial = false;
    printLine("started pid " + std::to_string(::getpid()));

    int panelRequests = 0;
    Subscription quitting;
    auto handlers = makeInstanceHandlers(
        core,
        {.openPanel = [&] { printLine("panel " + std::to_string(++panelRequests)); },
         .quit = [&] { quitting = loop.startTimer(std::chrono::milliseconds(0), [&] { loop.quit(); }); },
         .backend = "headless"});
    for (auto const& request : start.pendingRequests)
        answerRequest(handlers, request);
    InstanceServer server(std::move(start.listener), loop, std::move(handlers),
                          {.readDeadline = readDeadline, .allowedUid = ::geteuid()});
    TerminationSignals stop(loop, [&](int, TerminationSignals::Sender) { loop.quit(); });
    printLine("ready");
    if (start.isDetached)
        finishDetachedStart();
    loop.run();
    printLine("stopped");
    return 0;
}
