#include "Application/LeafshadeApp.h"

#include "App/AppDelegate.h"
#include "Application/JournalLogSink.h"
#include "Application/QtEventLoop.h"
#ifdef LEAFSHADE_TEST_HOOKS
#include "Application/TestControl.h"
#endif
#include "Display/DisplayBackend.h"
#include "Instance/InstanceServer.h"
#include "Linux/LinuxScheduleServices.h"
#include "Logind/LogindResumeWatcher.h"
#include "Preferences/FilePreferencesStore.h"
#include "Support/AppLog.h"

#include <QApplication>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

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
    // was given.
    auto backend = display->make(loop, error);
    if (!backend) {
        std::fprintf(stderr, "leafshade: %s\n", error.c_str());
        return 1;
    }
    SystemClock clock;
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
                          .hotKeys = backend->hotKeyService()});

    // How it is connected: the observers last, so they go first.
    LogindResumeWatcher resumeWatcher(QDBusConnection::systemBus(), [&schedule] { schedule.notifyWake(); });
    backend->setDisplayLostHandler([] { quit(QuitReason::displayLost); });
#ifdef LEAFSHADE_TEST_HOOKS
    auto testControl = TestControl::fromEnvironment(delegate, loop, counters);
#endif
    // Start-up is complete: the URLs this process was started with go
    // first, then those of the processes that queued up meanwhile.
    delegate.openURLs(instance.pendingURLs);
    InstanceServer instanceServer(std::move(instance.listener), loop, makeInstanceHandlers(delegate),
                                  {.allowedUid = ::geteuid()});

    int status = QApplication::exec();
    preferences->flush();
    return status;
}

} // namespace leafshade
