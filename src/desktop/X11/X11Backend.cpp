#include "X11/X11Backend.h"

#include "Support/AppLog.h"

namespace leafshade {

std::unique_ptr<X11Backend> X11Backend::open(Flavor flavor, EventLoop& loop, std::string& error) {
    auto connection = X11Connection::open(loop, error);
    if (!connection)
        return nullptr;
    return std::unique_ptr<X11Backend>(new X11Backend(flavor, loop, std::move(connection)));
}

X11Backend::X11Backend(Flavor flavor, EventLoop& loop, std::unique_ptr<X11Connection> connection)
    : m_flavor(flavor)
    , m_connection(std::move(connection))
    , m_screens(std::make_unique<X11ScreenService>(*m_connection, loop))
    , m_overlayHost(std::make_unique<X11OverlayHost>(*m_connection, loop))
    , m_hotKeys(std::make_unique<X11HotKeyService>(*m_connection, loop)) {
    m_connectionWatch =
        loop.watchReadable(m_connection->fileDescriptor(), [this] { m_connection->dispatchEvents(); });
    m_connection->setConnectionLostHandler([this] {
        // A dead socket stays readable; stop listening before anyone is told.
        m_connectionWatch.cancel();
        AppLog::lifecycle().error("Lost the connection to the X display");
        if (m_displayLost)
            m_displayLost();
    });
    // Replies read while the services set up may have queued events.
    m_connection->scheduleDispatch();
}

X11Backend::~X11Backend() = default;

} // namespace leafshade
