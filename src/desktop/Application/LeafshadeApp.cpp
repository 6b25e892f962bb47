#include "Application/LeafshadeApp.h"

#include "App/AppDelegate.h"
#include "Application/JournalLogSink.h"
#include "Application/QtEventLoop.h"
#include "Autostart/Autostart.h"
#include "DesktopEntries/DesktopEntryCatalog.h"
#ifdef LEAFSHADE_TEST_HOOKS
#include "Application/TestControl.h"
#endif
#include "Display/DisplayBackend.h"
#include "EventLoop/TerminationSignals.h"
#include "Instance/DetachedInstance.h"
#include "Instance/InstanceServer.h"
#include "Linux/LinuxScheduleServices.h"
#include "Logind/LogindResumeWatcher.h"
#include "Preferences/FilePreferencesStore.h"
#include "Support/AppLog.h"
#include "UI/StatusArea.h"

#include <QApplication>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The toolkit ends the process itself, with exit(1), when its own connection
// to the display breaks; run() never returns then. What every way out must
// do is also run from exit() while one of these is alive.
class CleanupAtExit {
public:
    explicit CleanupAtExit(std::function<void()> cleanup) {
        static bool const isRegistered = std::atexit([] {
                                             if (s_cleanup)
                                                 std::exchange(s_cleanup, nullptr)();
                                         }) == 0;
        (void)isRegistered;
        s_cleanup = std::move(cleanup);
    }
    ~CleanupAtExit() { runNow(); }
    CleanupAtExit(const CleanupAtExit&) = delete;
    CleanupAtExit& operator=(const CleanupAtExit&) = delete;

    void runNow() {
        if (s_cleanup)
            std::exchange(s_cleanup, nullptr)();
    }

private:
    static inline std::function<void()> s_cleanup;
};

// What the back end lets Leafshade do beyond the overlay, as the panel
// tells it; asked again whenever a service comes or goes.
void describeAbilities(const AppDelegate& delegate, PanelContext& panel) {
    auto note = [](std::optional<std::string> reason) -> std::optional<std::string> {
        if (!reason || reason->empty())
            return std::nullopt;
        (*reason)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*reason)[0])));
        // The status writes commands in backticks, a sentence in the panel
        // quotes them.
        std::string text;
        bool isOpening = true;
        for (char c : *reason) {
            if (c != '`') {
                text += c;
                continue;
            }
            text += isOpening ? "\u201c" : "\u201d";
            isOpening = !isOpening;
        }
        return text + ".";
    };
    panel.globalShortcut =
        delegate.hasGlobalShortcut() ? GlobalShortcutSupport::available : GlobalShortcutSupport::unavailable;
    panel.shortcutUnavailableNote = note(delegate.globalShortcutUnavailableReason());
    panel.frontmostApplication = delegate.followsFrontmostApplication() ? FrontmostApplicationSupport::followed
                                                                        : FrontmostApplicationSupport::notFollowed;
    panel.frontmostUnavailableNote = note(delegate.frontmostApplicationUnavailableReason());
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
    // Asked before the store may write one: without a preferences file this
    // is a new user's first start.
    auto preferencesFile = userPreferencesFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    std::error_code noFile;
    auto const start = instance.isLoginStart ? StartKind::atLogin
                       : preferencesFile && std::filesystem::exists(*preferencesFile, noFile)
                           ? StartKind::again
                           : StartKind::first;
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
    StatusArea statusArea({.state = delegate.appState(),
                           .pauseReason = [&] { return delegate.overlayPauseReason(); },
                           .overlayHost = *overlayHost,
                           .applications = &applications,
                           .systemTray = backend->systemTray(),
                           .start = start,
                           .startAtLogin = StartAtLoginSwitch{
                               .isEnabled = [] { return Autostart::forCurrentUser().isEnabled(); },
                               .setEnabled =
                                   [](bool enabled) {
                                       auto const autostart = Autostart::forCurrentUser();
                                       return enabled ? autostart.enable() : autostart.disable();
                                   },
                           },
                           .shellItem = backend->shellStatusItem(),
                           .abilities = [&delegate](PanelContext& panel) { describeAbilities(delegate, panel); },
                           .onAbilitiesChange =
                               [&delegate](std::function<void()> handler) {
                                   return delegate.onServiceAvailabilityChange(std::move(handler));
                               }});
    // `leafshade quit` ends it the orderly way on the next turn of the loop,
    // once the reply has gone out.
    auto instanceHandlers =
        makeInstanceHandlers(delegate, {.openPanel = [&] { statusArea.openPanel(); },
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
