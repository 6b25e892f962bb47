/*
 * Asks Mutter for its current state over the session bus and turns the reply into a flat list with
 * an entry per connector. The constructor subscribes to the change signal and reads once; each
 * signal reads again and tells listeners only if the list came out different. The reply gives
 * modes by connector but positions by logical monitor, so reading takes two passes: first the
 * current mode's size of each connector, then the areas, which look those sizes up.
 */
#include "Gnome/MutterDisplayConfig.h"

#include "Support/AppLog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QString>
#include <map>

namespace leafshade {

namespace {

QString const busName = QStringLiteral("org.gnome.Mutter.DisplayConfig");
QString const objectPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
QString const interfaceName = QStringLiteral("org.gnome.Mutter.DisplayConfig");
constexpr int callTimeoutMilliseconds = 2000;
// A missing layout-mode property reads as 0, so the layout then counts as logical.
constexpr uint physicalLayout = 2;

struct Connected {
    std::string vendor;
    std::string product;
    std::string serial;
    int width{};
    int height{};
};

// The monitors: ((connector, vendor, product, serial), modes, properties),
// the size of the current mode kept.
std::map<std::string, Connected> connectedOf(const QDBusArgument& argument) {
    std::map<std::string, Connected> connected;
    // A QDBusArgument is read strictly in order, so each begin, end and >> must mirror the
    // signature that read() checks; values not needed are still taken out to reach the next.
    argument.beginArray();
    while (!argument.atEnd()) {
        QString connector, vendor, product, serial;
        Connected monitor;
        argument.beginStructure();
        argument.beginStructure();
        argument >> connector >> vendor >> product >> serial;
        argument.endStructure();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString id;
            int width{}, height{};
            double refresh{}, preferredScale{};
            QList<double> scales;
            QVariantMap properties;
            argument.beginStructure();
            argument >> id >> width >> height >> refresh >> preferredScale >> scales >> properties;
            argument.endStructure();
            // With no mode marked current, the size stays 0 by 0.
            if (properties.value(QStringLiteral("is-current")).toBool()) {
                monitor.width = width;
                monitor.height = height;
            }
        }
        argument.endArray();
        QVariantMap properties;
        argument >> properties;
        argument.endStructure();
        monitor.vendor = vendor.toStdString();
        monitor.product = product.toStdString();
        monitor.serial = serial.toStdString();
        connected[connector.toStdString()] = monitor;
    }
    argument.endArray();
    return connected;
}

} // namespace

MutterDisplayConfig::MutterDisplayConfig() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the first read, so a change that comes during it still brings a later
    // read.
    bus.connect(busName, objectPath, interfaceName, QStringLiteral("MonitorsChanged"), this,
                SLOT(monitorsChanged()));
    read();
}

MutterDisplayConfig::~MutterDisplayConfig() = default;

void MutterDisplayConfig::monitorsChanged() {
    auto const before = m_monitors;
    read();
    if (m_monitors != before)
        m_changed.emit();
}

void MutterDisplayConfig::read() {
    // Cleared before the call, so a failure or timeout leaves no monitors rather than outdated
    // ones.
    m_monitors.clear();
    auto message =
        QDBusMessage::createMethodCall(busName, objectPath, interfaceName, QStringLiteral("GetCurrentState"));
    // Blocks the calling thread for up to two seconds, in the constructor and on each signal.
    auto const reply = QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMilliseconds);
    // The whole signature is checked up front because the extraction below does not check types
    // again.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 4 ||
        reply.signature() != QLatin1String("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}")) {
        // An error reply is to be expected where Mutter is not running, so only a reply of another
        // shape is logged.
        if (reply.type() == QDBusMessage::ReplyMessage)
            AppLog::lifecycle().error("Mutter told its monitors in an unknown form (" +
                                      reply.signature().toStdString() + "); they keep XWayland's names");
        return;
    }
    auto const connected = connectedOf(reply.arguments()[1].value<QDBusArgument>());
    auto const properties = qdbus_cast<QVariantMap>(reply.arguments()[3]);
    bool const isPhysical = properties.value(QStringLiteral("layout-mode")).toUInt() == physicalLayout;

    auto const logical = reply.arguments()[2].value<QDBusArgument>();
    logical.beginArray();
    while (!logical.atEnd()) {
        int x{}, y{};
        double scale{};
        uint transform{};
        bool isPrimary{};
        logical.beginStructure();
        logical >> x >> y >> scale >> transform >> isPrimary;
        std::vector<std::string> connectors;
        logical.beginArray();
        while (!logical.atEnd()) {
            QString connector, vendor, product, serial;
            logical.beginStructure();
            logical >> connector >> vendor >> product >> serial;
            logical.endStructure();
            connectors.push_back(connector.toStdString());
        }
        logical.endArray();
        QVariantMap logicalProperties;
        logical >> logicalProperties;
        logical.endStructure();
        // Mirrored monitors share one logical monitor: each gets its own entry, with the same
        // corner and scale but the size of its own mode.
        for (auto const& connector : connectors) {
            auto const found = connected.find(connector);
            if (found == connected.end() || scale <= 0)
                continue;
            auto const& monitor = found->second;
            // Quarter and three-quarter turns (odd transforms) swap the sides.
            bool const isTurned = transform % 2 == 1;
            double width = isTurned ? monitor.height : monitor.width;
            double height = isTurned ? monitor.width : monitor.height;
            // A logical layout needs sizes in points: a 3840 by 2160 mode turned by a quarter at
            // scale 2 is first 2160 by 3840, then 1080 by 1920. A physical layout keeps the
            // pixels.
            if (!isPhysical) {
                width /= scale;
                height /= scale;
            }
            m_monitors.push_back({connector,
                                  monitor.vendor,
                                  monitor.product,
                                  monitor.serial,
                                  {double(x), double(y), width, height},
                                  scale});
        }
    }
    logical.endArray();
}

} // namespace leafshade
