/*
 * Combines two sources, a StatusNotifier host on the session bus and the window system's own tray,
 * into one availability and announces when it turns true. Bus signals and an asynchronous property
 * query set the host flag, the system tray is asked afresh each time, and both paths end in
 * update(), which compares the result with the last one.
 */
#include "UI/TrayWatcher.h"

#include "EventLoop/SourceFailure.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace leafshade {

namespace {

QString const watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
QString const watcherPath = QStringLiteral("/StatusNotifierWatcher");
QString const watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

TrayWatcher::TrayWatcher(SystemTrayPresence* systemTray)
    : m_systemTray(systemTray) {
    if (m_systemTray)
        m_systemTrayObservation = m_systemTray->onChange([this] { update(); });
    // Taken before the bus is asked, so a system tray that is already there counts as known and is
    // not announced.
    m_wasAvailable = isTrayAvailable();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Only the window system's own tray can be found then, if there is one.
        auto const cause = bus.lastError().message().toStdString();
        reportFailedSource("A status area on the session bus will go unnoticed",
                           Error::withMessage("no session bus" + (cause.empty() ? "" : " (" + cause + ")")));
        return;
    }
    m_serviceWatcher =
        new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { askWatcherForHost(); });
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // The host was known only through this watcher, so it is forgotten with it; the next
        // watcher to register is asked again.
        m_hasStatusNotifierHost = false;
        update();
    });
    // A watcher may come up before any host registers with it; the host's
    // arrival is announced by this signal.
    bus.connect(watcherService, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(statusNotifierHostRegistered()));
    // Asked after the signal is connected, so a host registering in between is not missed.
    askWatcherForHost();
}

TrayWatcher::~TrayWatcher() = default;

void TrayWatcher::askWatcherForHost() {
    auto message = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
    message << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // The call does not block: its answer arrives through the event loop, after the constructor
    // has returned, so a handler added right after construction still hears of a host found this
    // way.
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *finished;
        // No watcher (the usual case on a desktop with an XEmbed tray or none)
        // answers with an error: nothing to do.
        if (reply.isError() || !reply.value().variant().toBool())
            return;
        statusNotifierHostRegistered();
    });
}

void TrayWatcher::statusNotifierHostRegistered() {
    m_hasStatusNotifierHost = true;
    update();
}

// Only a change from false to true is announced. A host that registers while the system tray is
// already there emits nothing; if both go and one returns, the signal fires again.
void TrayWatcher::update() {
    bool isAvailable = isTrayAvailable();
    bool appeared = isAvailable && !m_wasAvailable;
    m_wasAvailable = isAvailable;
    if (appeared)
        m_appeared.emit();
}

} // namespace leafshade
