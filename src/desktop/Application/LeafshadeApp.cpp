#include "Application/LeafshadeApp.h"

#include "App/AppDelegate.h"
#include "Application/JournalLogSink.h"
#include "Application/QtEventLoop.h"
#include "Application/QtMainQueue.h"
#ifdef LEAFSHADE_TEST_HOOKS
#include "Application/TestControl.h"
#endif
#include "Instance/InstanceServer.h"
#include "Linux/LinuxScheduleServices.h"
#include "Logind/LogindResumeWatcher.h"
#include "Preferences/FilePreferencesStore.h"
#include "Support/AppLog.h"
#include "X11/X11Connection.h"
#include "X11/X11HotKeyService.h"
#include "X11/X11OverlayHost.h"
#include "X11/X11ScreenService.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace leafshade {

namespace {

bool isSet(char const* name) {
    char const* value = std::getenv(name);
    return value && *value;
}

// Leafshade draws on X11. In a Wayland session it runs through XWayland, so
// it needs DISPLAY either way; without one there is nothing to draw on.
bool checkDisplay() {
    if (!isSet("DISPLAY")) {
        if (isSet("WAYLAND_DISPLAY"))
            std::fprintf(stderr, "leafshade: this Wayland session offers no XWayland display (DISPLAY is not "
                                 "set); Leafshade needs X11 or XWayland\n");
        else
            std::fprintf(stderr, "leafshade: no display to show the overlay on (DISPLAY is not set); start "
                                 "Leafshade inside a desktop session\n");
        return false;
    }
    // Ask before Qt does: Qt aborts the process when it cannot connect.
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    bool const isReachable = !xcb_connection_has_error(probe);
    xcb_disconnect(probe);
    if (!isReachable) {
        std::fprintf(stderr, "leafshade: cannot open the X display \"%s\"\n", std::getenv("DISPLAY"));
        return false;
    }
    if (isSet("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

std::optional<double> devicePixelRatio(const std::string& monitorName) {
    auto name = QString::fromStdString(monitorName);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen->devicePixelRatio();
    }
    return std::nullopt;
}

} // namespace

int LeafshadeApp::run(int argc, char** argv, StartInstance instance) {
    if (!checkDisplay())
        return 1;
    AppLog::setSink(std::make_shared<JournalLogSink>());
    // Tiles and the renderer's scratch buffers are a megabyte or more, made
    // once per rebuild. A fixed threshold keeps them in their own mappings,
    // returned to the system when freed, instead of letting glibc raise the
    // threshold and keep the freed space in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    QApplication application(argc, argv);
    QApplication::setApplicationName("Leafshade");
    QApplication::setDesktopFileName("leafshade");
    // Leafshade lives in the status area; closing its last window is not quitting.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMainQueue mainQueue;
    std::string error;
    auto connection = X11Connection::open(mainQueue, error);
    if (!connection) {
        std::fprintf(stderr, "leafshade: %s\n", error.c_str());
        return 1;
    }
    QSocketNotifier xEvents(connection->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(&xEvents, &QSocketNotifier::activated, [&] { connection->dispatchEvents(); });
    // The display went away (the session ended, the server died): nothing is
    // left to show the overlay on.
    connection->setConnectionLostHandler([&] {
        xEvents.setEnabled(false);
        std::fprintf(stderr, "leafshade: lost the connection to the X display\n");
        QApplication::exit(1);
    });

    X11ScreenService screens(*connection, mainQueue, devicePixelRatio);
    // Qt follows RandR on its own connection and only then knows a new
    // screen's pixel ratio; rebuild again once it does.
    auto watchScreen = [&](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, [&] { screens.notifyChanged(); });
        QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, [&] { screens.notifyChanged(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    QObject::connect(&application, &QGuiApplication::screenAdded, [&](QScreen* screen) {
        watchScreen(screen);
        screens.notifyChanged();
    });
    QObject::connect(&application, &QGuiApplication::screenRemoved, [&] { screens.notifyChanged(); });
    X11OverlayHost overlayHost(*connection);
    X11HotKeyService hotKeys(*connection, mainQueue);

    SystemClock clock;
    auto preferences = openUserPreferencesStore(clock);
    LinuxScheduleServices schedule(clock);
    std::vector<std::unique_ptr<QSocketNotifier>> scheduleNotifiers;
    for (FdEventSource* source : schedule.sources()) {
        if (source->fd() < 0)
            continue;
        auto& notifier = scheduleNotifiers.emplace_back(
            std::make_unique<QSocketNotifier>(source->fd(), QSocketNotifier::Read));
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [source] { source->onReadable(); });
    }
    LogindResumeWatcher::forSystemBus([&schedule] { schedule.notifyWake(); }, &application);

#ifdef LEAFSHADE_TEST_HOOKS
    // The desktop tests check that an intensity change renders nothing.
    auto renderCount = std::make_shared<std::atomic<int64_t>>(0);
    auto renderTile = [renderCount](const TextureRenderingInputs& inputs, double scale) {
        ++*renderCount;
        return TextureRenderer::renderTile(std::nullopt, inputs, scale);
    };
#else
    auto renderTile = [](const TextureRenderingInputs& inputs, double scale) {
        return TextureRenderer::renderTile(std::nullopt, inputs, scale);
    };
#endif

    AppDelegate delegate({.preferences = *preferences,
                          .screens = screens,
                          .overlayHost = overlayHost,
                          .renderTile = renderTile,
                          .clock = clock,
                          .mainQueue = mainQueue,
                          .scheduleTimer = schedule.timer(),
                          .systemEvents = schedule.systemEvents(),
                          .hotKeys = hotKeys});
#ifdef LEAFSHADE_TEST_HOOKS
    auto testControl = TestControl::fromEnvironment(delegate, renderCount);
#endif

    // Start-up is complete: the URLs this process was started with go
    // first, then those of the processes that queued up meanwhile.
    delegate.openURLs(instance.pendingURLs);
    QtEventLoop instanceLoop;
    InstanceServer instanceServer(std::move(instance.listener), instanceLoop, makeInstanceHandlers(delegate),
                                  {.allowedUid = ::geteuid()});

    connection->dispatchEvents();
    return QApplication::exec();
}

} // namespace leafshade
