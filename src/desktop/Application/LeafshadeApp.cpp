#include "Application/LeafshadeApp.h"

#include "App/AppDelegate.h"
#include "Application/CleanupAtExit.h"
#include "Application/QtEventLoop.h"
#include "DesktopEntries/DesktopEntryCatalog.h"
#include "Journal/JournalLogSink.h"
#ifdef LEAFSHADE_TEST_HOOKS
#include "Application/TestControl.h"
#endif
#include "Display/DisplayBackendFactory.h"
#include "EventLoop/TerminationSignals.h"
#include "Instance/DetachedInstance.h"
#include "Instance/InstanceServer.h"
#include "Logind/LogindResumeWatcher.h"
#include "Preferences/FilePreferencesStore.h"
#include "ScheduleSources/LinuxScheduleServices.h"
#include "Support/AppLog.h"
#include "UI/PanelServices.h"
#include "UI/StatusArea.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace leafshade {

namespace {

void startToolkit() {
    QApplication::setApplicationName("Leafshade");
    QApplication::setDesktopFileName("leafshade");
    // Leafshade lives in the status area; closing its last window is not quitting.
    QApplication::setQuitOnLastWindowClosed(false);
}

TileRenderFunction tileRenderer() {
    return [](const TextureRenderingInputs& inputs, double scale) {
        return TextureRenderer::renderTile(std::nullopt, inputs, scale);
    };
}

} // namespace

void LeafshadeApp::quit(QuitReason reason) {
    QApplication::exit(reason == QuitReason::displayLost ? 1 : 0);
}

int LeafshadeApp::run(int argc, char** argv, StartInstance instance) {
    std::string error;
    auto display = DisplayBackendFactory::forSession(error);
    if (!display) {
        std::fprintf(stderr, "leafshade: %s\n", error.c_str());
        return 1;
    }
    // Before the toolkit starts its threads, so none of them takes a
    // termination signal the loop should handle.
    TerminationSignals::block();
    AppLog::setSink(std::make_shared<JournalLogSink>());
    // Tiles and the renderer's scratch buffers are a megabyte or more, made
    // once per rebuild. A fixed threshold keeps them in their own mappings,
    // returned to the system when freed, instead of letting glibc raise the
    // threshold and keep the freed space in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    QApplication application(argc, argv);
    startToolkit();
    QtEventLoop loop;

    // What is made, in order; each part is destroyed before the parts it
    // was given. The installed applications are read now and again when
    // their folders change; the back end matches windows to them, and the
    // panel offers them.
    DesktopEntryCatalog applications(DesktopEntrySources::fromEnvironment(), loop);
    auto backend = display->make(loop, applications, error);
    if (!backend) {
        std::fprintf(stderr, "leafshade: %s\n", error.c_str());
        return 1;
    }
    AppLog::lifecycle().info("Display back end: " + std::string(backend->name()));
    SystemClock clock;
    auto const start = startKindOf(instance.isLoginStart);
    auto preferences = openUserPreferencesStore(clock);
    LinuxScheduleServices schedule(clock, loop);
    OverlayHost* overlayHost = &backend->overlayHost();
    auto renderTile = tileRenderer();
#ifdef LEAFSHADE_TEST_HOOKS
    auto counters = std::make_shared<TestCounters>();
    CountingOverlayHost countingOverlayHost(*overlayHost, counters);
    overlayHost = &countingOverlayHost;
    renderTile = [counters, render = std::move(renderTile)](const TextureRenderingInputs& inputs,
                                                            double scale) {
        ++counters->renders;
        return render(inputs, scale);
    };
#endif
    AppDelegate delegate({.preferences = *preferences,
                          .screens = backend->screens(),
                          .overlayHost = *overlayHost,
                          .renderTile = std::move(renderTile),
                          .clock = clock,
                          .mainQueue = loop,
                          .scheduleTimer = schedule.timer(),
                          .systemEvents = schedule.systemEvents(),
                          .workspace = backend->workspace(),
                          .hotKeys = backend->hotKeyService()});

    // How it is connected: the observers last, so they go first.
    LogindResumeWatcher resumeWatcher(QDBusConnection::systemBus(), [&schedule] { schedule.notifyWake(); });
    backend->setDisplayLostHandler([] { quit(QuitReason::displayLost); });
    TerminationSignals terminationSignals(loop, [](int) { quit(QuitReason::signal); });
#ifdef LEAFSHADE_TEST_HOOKS
    auto testControl = TestControl::fromEnvironment(delegate, loop, counters);
#endif
    // Start-up is complete: the URLs this process was started with go
    // first, then those of the processes that queued up meanwhile.
    delegate.openURLs(instance.pendingURLs);
    StatusArea statusArea(
        {.state = delegate.appState(),
         .pauseReason = [&] { return delegate.overlayPauseReason(); },
         .overlayHost = *overlayHost,
         .applications = &applications,
         .systemTray = backend->systemTray(),
         .start = start,
         .startAtLogin = startAtLoginForCurrentUser(),
         .shellItem = backend->shellStatusItem(),
         .abilities = [&delegate](PanelContext& panel) { describeAbilities(delegate, panel); },
         .onAbilitiesChange =
             [&delegate](std::function<void()> handler) {
                 return delegate.onServiceAvailabilityChange(std::move(handler));
             },
         .quit = [] { quit(QuitReason::requested); }});
    // `leafshade quit` ends it the orderly way on the next turn of the loop,
    // once the reply has gone out.
    auto instanceHandlers = makeInstanceHandlers(
        delegate, {.openPanel = [&] { statusArea.openPanel(); },
                   .quit = [&loop] { loop.post([] { quit(QuitReason::requested); }); },
                   .backend = std::string(backend->name()),
                   .overlayHiddenReason = [&] { return backend->overlayHiddenReason(); }});
    // Then the commands this process was started with.
    for (auto const& request : instance.pendingRequests) {
        auto answer = answerRequest(instanceHandlers, request);
        if (!answer.value("ok", false))
            AppLog::lifecycle().error("Command at start refused: " + answer.value("error", std::string()));
    }
    std::optional<InstanceServer> instanceServer;
    instanceServer.emplace(std::move(instance.listener), loop, std::move(instanceHandlers),
                           InstanceServer::Options{.allowedUid = ::geteuid()});
    if (instance.isDetached)
        finishDetachedStart();

    // Every way out: the settings on disk, the socket file gone.
    CleanupAtExit cleanup([&] {
        preferences->flush();
        instanceServer.reset();
    });
    int status = QApplication::exec();
    cleanup.runNow();
    return status;
}

} // namespace leafshade
