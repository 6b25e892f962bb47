#include "Gnome/GnomeShellDBusLink.h"

#include "EventLoop/SourceFailure.h"
#include "Support/AppLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <unistd.h>

namespace leafshade {

namespace {

QString const busName = QStringLiteral("io.github.leafshade.Leafshade.Shell");
QString const objectPath = QStringLiteral("/io/github/leafshade/Leafshade/Shell");
QString const interfaceName = QStringLiteral("io.github.leafshade.Leafshade.Shell1");
// The shell answers from its main loop; a shell that takes longer is stuck,
// and Leafshade must not be stuck with it.
constexpr int callTimeoutMilliseconds = 2000;

QDBusMessage call(const QString& method, const QList<QVariant>& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(busName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMilliseconds);
}

bool isReply(const QDBusMessage& reply, int argumentCount) {
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == argumentCount;
}

} // namespace

GnomeShellDBusLink::GnomeShellDBusLink() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        auto const cause = bus.lastError().message().toStdString();
        reportFailedSource("Leafshade's GNOME Shell extension will not be heard",
                           Error::withMessage("no session bus" + (cause.empty() ? "" : " (" + cause + ")")));
        return;
    }
    for (auto [signal, slot] : {
             std::pair{"FocusChanged", SLOT(extensionFocusChanged(bool, QString))},
             std::pair{"AcceleratorActivated", SLOT(extensionAcceleratorActivated(uint))},
             std::pair{"OverviewChanged", SLOT(extensionOverviewChanged(bool))},
             std::pair{"IndicatorActivated", SLOT(extensionIndicatorActivated(int, int, int, int))},
         })
        bus.connect(busName, objectPath, interfaceName, QString::fromLatin1(signal), this, slot);
    m_watcher = new QDBusServiceWatcher(
        busName, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        attach();
        m_attachedChanged.emit();
    });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        detach();
        m_attachedChanged.emit();
    });
    if (bus.interface()->isServiceRegistered(busName))
        attach();
}

GnomeShellDBusLink::~GnomeShellDBusLink() = default;

void GnomeShellDBusLink::attach() {
    auto reply = call(QStringLiteral("Attach"), {QVariant::fromValue(static_cast<uint>(::getpid()))});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        AppLog::lifecycle().error("Leafshade's GNOME Shell extension did not answer: " +
                                  reply.errorMessage().toStdString());
        detach();
        return;
    }
    m_isAttached = true;
    auto focus = call(QStringLiteral("GetFocus"));
    if (isReply(focus, 2))
        m_focus = {focus.arguments()[0].toBool(), focus.arguments()[1].toString().toStdString()};
    auto overview = call(QStringLiteral("GetOverviewActive"));
    if (isReply(overview, 1))
        m_isOverviewActive = overview.arguments()[0].toBool();
    AppLog::lifecycle().info("Attached to Leafshade's GNOME Shell extension");
}

void GnomeShellDBusLink::detach() {
    m_isAttached = false;
    m_focus = {};
    m_isOverviewActive = false;
}

std::optional<uint32_t> GnomeShellDBusLink::grabAccelerator(const std::string& accelerator) {
    if (!m_isAttached)
        return std::nullopt;
    auto reply = call(QStringLiteral("GrabAccelerator"), {QString::fromStdString(accelerator)});
    if (!isReply(reply, 1))
        return std::nullopt;
    return reply.arguments()[0].toUInt();
}

void GnomeShellDBusLink::ungrabAccelerator(uint32_t action) {
    if (!m_isAttached)
        return;
    auto message = QDBusMessage::createMethodCall(busName, objectPath, interfaceName,
                                                  QStringLiteral("UngrabAccelerator"));
    message.setArguments({QVariant::fromValue(static_cast<uint>(action))});
    // Nothing to wait for: a grab that outlived its use is freed with the
    // client anyway.
    QDBusConnection::sessionBus().asyncCall(message, callTimeoutMilliseconds);
}

std::optional<GnomeShellLink::Rect> GnomeShellDBusLink::indicatorGeometry() const {
    if (!m_isAttached)
        return std::nullopt;
    auto reply = call(QStringLiteral("GetIndicatorGeometry"));
    if (!isReply(reply, 4))
        return std::nullopt;
    auto const& values = reply.arguments();
    Rect rect{values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt()};
    if (rect.width <= 0 || rect.height <= 0)
        return std::nullopt;
    return rect;
}

void GnomeShellDBusLink::extensionFocusChanged(bool hasFocus, const QString& applicationId) {
    if (!m_isAttached)
        return;
    Focus focus{hasFocus, applicationId.toStdString()};
    if (focus == m_focus)
        return;
    m_focus = std::move(focus);
    m_focusChanged.emit();
}

void GnomeShellDBusLink::extensionAcceleratorActivated(uint action) {
    if (m_isAttached)
        m_acceleratorActivated.emit(action);
}

void GnomeShellDBusLink::extensionOverviewChanged(bool active) {
    if (!m_isAttached || active == m_isOverviewActive)
        return;
    m_isOverviewActive = active;
    m_overviewChanged.emit();
}

void GnomeShellDBusLink::extensionIndicatorActivated(int x, int y, int width, int height) {
    if (m_isAttached)
        m_indicatorActivated.emit(Rect{x, y, width, height});
}

} // namespace leafshade
