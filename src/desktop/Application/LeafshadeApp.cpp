#include "Application/LeafshadeApp.h"

#include "App/AppCore.h"
#include "Application/CleanupAtExit.h"
#include "Application/JournalLogSink.h"
#include "Application/OverlayTiles.h"
#include "Application/QtEventLoop.h"
#include "Application/TestHooks.h"
#include "Application/Toolkit.h"
#include "DesktopEntries/DesktopEntryCatalog.h"
#include "Display/DisplayBackendFactory.h"
#include "EventLoop/TerminationSignals.h"
#include "Instance/InstanceService.h"
#include "Logind/LogindResumeWatcher.h"
#include "Preferences/FilePreferencesStore.h"
#include "ScheduleSources/LinuxScheduleServices.h"
#include "Support/AppLog.h"
#include "UI/PanelServices.h"
#include "UI/StatusArea.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace leafshade {

void LeafshadeApp::quit(QuitReason reason, const std::string& why) {
    AppLog::lifecycle().info("Quitting: " + why);
    Toolkit::exit(reason == QuitReason::displayLost ? 1 : 0);
}

int LeafshadeApp::run(int argc, char** argv, StartInstance instance) {
    // Started in the foreground, Leafshade writes its log lines (and the
    // toolkit its warnings) to whatever standard error it was given, often
    // a pipe: a launcher's, or a terminal's `| tee`. Once that pipe's reader
    // is gone a write would raise SIGPIPE, which ends the program on the
    // spot without a word anywhere; the write is left to fail instead.
    ::signal(SIGPIPE, SIG_IGN);
    auto const display = DisplayBackendFactory::forSession();
    if (display.isError()) {
        std::fprintf(stderr, "leafshade: %s\n", display.error().message().c_str());
        return 1;
    }
    // Before the toolkit starts its threads, so none of them takes a
    // termination signal the loop should handle.
    TerminationSignals::block();
    AppLog::setSink(std::make_shared<JournalLogSink>());
    returnFreedTilesToTheSystem();
    Toolkit toolkit(argc, argv);
    QtEventLoop loop;

    // What is made, in order; each part is destroyed before the parts it
    // was given. The installed applications are read now and again when
    // their folders change; the back end matches windows to them, and the
    // panel offers them.
    DesktopEntryCatalog applications(DesktopEntrySources::fromEnvironment(), loop);
    auto made = display.value().make(loop, applications);
    if (made.isError()) {
        std::fprintf(stderr, "leafshade: %s\n", made.error().message().c_str());
        return 1;
    }
    auto backend = made.releaseValue();
    AppLog::lifecycle().info("Display back end: " + std::string(backend->name()));
    SystemClock clock;
    auto preferences = openUserPreferencesStore(clock);
    auto const start = startKindOf(instance.isLoginStart, *preferences);
    LinuxScheduleServices schedule(clock, loop);
    // In the desktop tests' builds, counting what the overlay makes.
    TestHooks testHooks(backend->overlayHost(), overlayTileRenderer());
    AppCore core({.preferences = *preferences,
                  .screens = backend->screens(),
                  .overlayHost = testHooks.overlayHost(),
                  .renderTile = testHooks.renderTile(),
                  .clock = clock,
                  .mainQueue = loop,
                  .scheduleTimer = schedule.timer(),
                  .systemEvents = schedule.systemEvents(),
                  .workspace = backend->workspace(),
                  .hotKeys = backend->hotKeyService()});

    // How it is connected: the observers last, so they go first.
    LogindResumeWatcher resumeWatcher(QDBusConnection::systemBus(), [&schedule] { schedule.notifyWake(); });
    backend->setDisplayLostHandler([] { quit(QuitReason::displayLost, "the display went away"); });
    TerminationSignals terminationSignals(loop, [](int signal, TerminationSignals::Sender sender) {
        quit(QuitReason::signal, TerminationSignals::describe(signal, sender));
    });
    StatusArea statusArea(
        statusAreaContext(core, *backend, testHooks.overlayHost(), applications, *preferences, start, [] {
            quit(QuitReason::requested, "Quit was chosen in the panel or the item's menu");
        }));
    // Start-up is complete: the requests this process was started with go
    // first, then those of the processes that queued up meanwhile.
    // `leafshade quit` ends it the orderly way on the next turn of the loop,
    // once the reply has gone out.
    InstanceService instanceService(
        std::move(instance), core, loop,
        {.openPanel = [&] { statusArea.openPanel(); },
         .quit = [&loop] { loop.post([] { quit(QuitReason::requested, "`leafshade quit` asked for it"); }); },
         .backend = std::string(backend->name()),
         .overlayHiddenReason = [&] { return backend->overlayHiddenReason(); },
         .captureNote = [&] { return backend->captureNote(); },
         .addCommands = [&](InstanceCommandTable& table) { testHooks.addRequests(table, core); }});

    // Every way out: the settings on disk, the socket file gone.
    CleanupAtExit cleanup([&] {
        preferences->flush();
        instanceService.stop();
    });
    int status = toolkit.exec();
    cleanup.runNow();
    return status;
}

} // namespace leafshade
