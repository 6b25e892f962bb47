// The command line and the instance without a display: the same code paths
// as the desktop program, with an in-memory preferences store and a poll()
// loop in place of the application. End-to-end tests run it as real
// processes. Every change of the state is printed to standard output, one
// line each, so a test can check what was applied and in which order.
//
//   leafshade-test-host [--read-deadline-ms N] [--startup-delay-ms N] [ARGUMENTS...]

#include "App/AppDelegate.h"
#include "CommandLine/CommandLine.h"
#include "EventLoop/PollEventLoop.h"
#include "Instance/InstanceServer.h"
#include "Linux/LinuxScheduleServices.h"
#include "Platform/MemoryPreferencesStore.h"
#include "support/FakeHotKeyService.h"
#include "support/FakeOverlayPlatform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/signalfd.h>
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
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--read-deadline-ms" && i + 1 < argc)
            readDeadline = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (argument == "--startup-delay-ms" && i + 1 < argc)
            startupDelay = std::chrono::milliseconds(std::atoi(argv[++i]));
        else
            arguments.push_back(argument);
    }

    CommandLineEnvironment environment{
        .runtimeDirectory = std::getenv("XDG_RUNTIME_DIR"),
        .uid = ::geteuid(),
        .out = std::cout,
        .err = std::cerr,
    };
    auto outcome = runCommandLine(arguments, environment);
    if (auto* exit = std::get_if<CommandLineExit>(&outcome))
        return exit->code;
    auto& start = std::get<StartInstance>(outcome);

    // Stop cleanly on SIGTERM so the listener removes its socket.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    UniqueFd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));

    // A slow start-up: peers must wait in the socket's backlog meanwhile.
    if (startupDelay.count() > 0) {
        timespec wait{static_cast<time_t>(startupDelay.count() / 1000),
                      static_cast<long>(startupDelay.count() % 1000) * 1000000};
        nanosleep(&wait, nullptr);
    }

    PollEventLoop loop;
    MemoryPreferencesStore preferences;
    SystemClock clock;
    LinuxScheduleServices schedule(clock, loop);
    // No display: one fake screen, a fake window system that can always show
    // the overlay, and small stand-in tiles. The state and the controllers
    // are the real ones.
    testing::FakeScreenService screens;
    screens.current = {testing::makeScreen("headless", 0, 1920, 1080, 1)};
    testing::FakeOverlayHost overlayHost;
    overlayHost.current = {.isAvailable = true, .reason = {}};
    testing::CountingRenderer renderer;
    // No window system to take chords from: every chord is free.
    testing::FakeHotKeyService hotKeys;
    AppDelegate delegate({.preferences = preferences,
                          .screens = screens,
                          .overlayHost = overlayHost,
                          .renderTile = renderer.function(),
                          .clock = clock,
                          .mainQueue = loop,
                          .scheduleTimer = schedule.timer(),
                          .systemEvents = schedule.systemEvents(),
                          .hotKeys = &hotKeys});
    auto& state = delegate.appState();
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

    delegate.openURLs(start.pendingURLs);

    int panelRequests = 0;
    InstanceServer server(
        std::move(start.listener), loop,
        makeInstanceHandlers(delegate, [&] { printLine("panel " + std::to_string(++panelRequests)); }),
        {.readDeadline = readDeadline, .allowedUid = ::geteuid()});
    auto stop = loop.watchReadable(signalFd.get(), [&] { loop.quit(); });
    printLine("ready");
    loop.run();
    printLine("stopped");
    return 0;
}
