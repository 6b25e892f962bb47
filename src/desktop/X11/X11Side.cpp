#include "X11/X11Side.h"

#include "EventLoop/EventLoop.h"
#include "Support/AppLog.h"

namespace leafshade {

namespace {

// Stands in for a window while the X server cannot be reached; the overlay
// is unavailable meanwhile, so nothing should ask for one.
class NoWindow final : public OverlayWindow {
public:
    void show() override {}
    void hide() override {}
    void close() override {}
    void setIntensity(double) override {}
};

} // namespace

X11Side::X11Side(EventLoop& loop, X11OverlayHost::HiddenWindows hiddenWindows,
                 std::function<void()> connectionLost)
    : m_loop(loop)
    , m_hiddenWindows(hiddenWindows)
    , m_connectionLost(std::move(connectionLost)) {}

X11Side::~X11Side() = default;

ErrorOr<void> X11Side::open() {
    if (m_connection)
        return {};
    auto opened = X11Connection::open(m_loop);
    if (opened.isError()) {
        auto message = opened.error().message();
        if (m_openFailure != message)
            AppLog::lifecycle().error("Cannot open the X display for the overlay: " + message);
        m_openFailure = message;
        return opened.error();
    }
    if (m_openFailure)
        AppLog::lifecycle().info("Opened the X display for the overlay");
    m_openFailure.reset();
    m_connection = opened.releaseValue();
    m_screens = std::make_unique<X11ScreenService>(*m_connection, m_loop);
    m_overlayHost = std::make_unique<X11OverlayHost>(*m_connection, m_loop, m_hiddenWindows);
    m_systemTray = std::make_unique<X11SystemTray>(*m_connection);
    // Subscribed before the forwarding, so a window the server refused is
    // tried again in the rebuild the new screens cause.
    m_retryOnScreenChange =
        m_screens->onScreenParametersChange([this] { m_overlayHost->retryFailedWindows(); });
    m_screensObservation = m_screens->onScreenParametersChange([this] { m_screensChanged.emit(); });
    m_availabilityObservation = m_overlayHost->onAvailabilityChange([this] { m_availabilityChanged.emit(); });
    m_connectionWatch =
        m_loop.watchReadable(m_connection->fileDescriptor(), [this] { m_connection->dispatchEvents(); });
    m_connection->setConnectionLostHandler([this] {
        // A dead socket stays readable; stop listening before anyone is told.
        m_connectionWatch.cancel();
        AppLog::lifecycle().error("Lost the connection to the X display");
        if (m_connectionLost)
            m_connectionLost();
    });
    // Replies read while the services set up may have queued events.
    m_connection->scheduleDispatch();
    return {};
}

bool X11Side::opensOnDemand() const {
    // The questions are const to their askers; opening is what answering
    // them takes, and changes nothing they can see but the answer.
    return !const_cast<X11Side*>(this)->open().isError();
}

std::vector<Screen> X11Side::screens() const {
    if (!opensOnDemand())
        return {};
    return m_screens->screens();
}

OverlayAvailability X11Side::availability() const {
    if (!opensOnDemand())
        return {.isAvailable = false,
                .reason = PauseReason{.cause = PauseReason::Cause::overlayWindowFailed,
                                      .detail = "the X display did not answer"}};
    return m_overlayHost->availability();
}

std::unique_ptr<OverlayWindow> X11Side::makeWindow(const Screen& screen,
                                                   std::shared_ptr<const TileImage> tile, float intensity,
                                                   double tileSize) {
    if (!opensOnDemand())
        return std::make_unique<NoWindow>();
    return m_overlayHost->makeWindow(screen, std::move(tile), intensity, tileSize);
}

} // namespace leafshade
