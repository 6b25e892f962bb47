#include "Portal/PortalHotKeyService.h"

#include "EventLoop/SourceFailure.h"
#include "Portal/PortalTrigger.h"
#include "Support/AppLog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QList>
#include <QTimer>
#include <cstdlib>

namespace leafshade {

namespace {

constexpr char const* service = "org.freedesktop.portal.Desktop";
constexpr char const* portalPath = "/org/freedesktop/portal/desktop";
constexpr char const* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr char const* requestInterface = "org.freedesktop.portal.Request";
constexpr char const* sessionInterface = "org.freedesktop.portal.Session";
constexpr char const* shortcutID = "toggle-overlay";

// The portal answers the property at once when it runs; when the bus must
// start it first, a portal that takes longer than this is not waited for,
// so the start stays quick.
constexpr int probeTimeoutMilliseconds = 1500;
// A method call the portal answers at once (its verdict comes later).
constexpr int callTimeoutMilliseconds = 5000;
// Longer than any keyboard's repeat interval; a repeat comes sooner.
constexpr std::chrono::milliseconds repeatLimit{1000};

// The Request's "ended in another way", for a call that failed outright.
constexpr int64_t otherEnd = 2;

// One element of a(sa{sv}): a shortcut's ID and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace leafshade

Q_DECLARE_METATYPE(leafshade::PortalShortcut)

namespace leafshade {

namespace {

QList<PortalShortcut> shortcutsIn(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<PortalShortcut>>(value.value<QDBusArgument>());
    return value.value<QList<PortalShortcut>>();
}

// The trigger the desktop gave our shortcut in a list of them: none when
// the shortcut is not in it, empty when it is there without keys.
std::optional<QString> triggerIn(const QList<PortalShortcut>& shortcuts) {
    for (auto const& shortcut : shortcuts) {
        if (shortcut.id == QLatin1String(shortcutID))
            return shortcut.properties.value(QStringLiteral("trigger_description")).toString();
    }
    return std::nullopt;
}

QString pathIn(const QVariant& value) {
    // The session handle is documented as a path but sent as a string.
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QDBusMessage portalCall(char const* interface, const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(portalPath),
                                          QString::fromLatin1(interface), method);
}

} // namespace

struct PortalHotKeyService::Session {
    Handle handle = 0;
    HotKeyChord chord;
    // The session's object path, known from the token before the portal
    // confirms it.
    QString path;
    bool isCreated = false;
    bool isGranted = false;
    // Granted, until the portal that held it went; asked for again when a
    // portal runs.
    bool isLost = false;
    // Why the portal, back after it stopped, did not give the chord back.
    std::optional<int64_t> restoreFailure;
    // As the desktop described it; empty while it gave no keys.
    QString trigger;
};

std::unique_ptr<PortalHotKeyService> PortalHotKeyService::connectToSession() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    // A portal not running yet is started by the bus when asked, but only
    // on the session's own bus: one that libdbus launched for this X
    // display alone (no address in the environment) is no desktop's, and a
    // portal started there would mount its document store in the runtime
    // folder for nothing.
    QDBusReply<bool> isRunning = bus.interface()->isServiceRegistered(QString::fromLatin1(service));
    if (!(isRunning.isValid() && isRunning.value()) && !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    auto probe = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(portalPath),
                                                QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("Get"));
    probe.setArguments({QString::fromLatin1(shortcutsInterface), QStringLiteral("version")});
    // A portal without the interface answers with an error: its desktop
    // has no shortcuts to give.
    auto answer = bus.call(probe, QDBus::Block, probeTimeoutMilliseconds);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return nullptr;
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    std::unique_ptr<PortalHotKeyService> hotKeys(new PortalHotKeyService());
    hotKeys->connectSignals();
    return hotKeys;
}

PortalHotKeyService::PortalHotKeyService() {
    auto unique = QDBusConnection::sessionBus().baseService();
    if (unique.startsWith(QLatin1Char(':')))
        unique.remove(0, 1);
    m_senderPart = unique.replace(QLatin1Char('.'), QLatin1Char('_'));
}

PortalHotKeyService::~PortalHotKeyService() {
    *m_isAlive = false;
    close(m_active);
    close(m_retiring);
}

void PortalHotKeyService::connectSignals() {
    auto bus = QDBusConnection::sessionBus();
    auto const name = QString::fromLatin1(service);
    auto const path = QString::fromLatin1(portalPath);
    auto const interface = QString::fromLatin1(shortcutsInterface);
    (void)bus.connect(name, path, interface, QStringLiteral("Activated"), this,
                      SLOT(handleActivated(QDBusMessage)));
    (void)bus.connect(name, path, interface, QStringLiteral("Deactivated"), this,
                      SLOT(handleDeactivated(QDBusMessage)));
    (void)bus.connect(name, path, interface, QStringLiteral("ShortcutsChanged"), this,
                      SLOT(handleShortcutsChanged(QDBusMessage)));
    auto* owner = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                if (!oldOwner.isEmpty())
                    portalLost();
                if (!newOwner.isEmpty() && m_active && m_active->isLost)
                    startSession(*m_active);
            });
}

// The portal's sessions end with it, and its requests go unanswered. The
// chord in force is kept, and asked for again once a portal runs; the bus
// starts none by itself, so meanwhile the service says why keys do nothing.
void PortalHotKeyService::portalLost() {
    while (!m_pendingRequests.empty())
        (void)takeRequest(m_pendingRequests.begin()->first);
    m_retiring.reset();
    if (!m_active)
        return;
    reportFailedSource("The global shortcut waits for the desktop portal to run again",
                       Error::withMessage("xdg-desktop-portal stopped"));
    m_active->isLost = true;
    m_active->isGranted = false;
    m_active->isCreated = false;
    m_isHeld = false;
    m_availabilityChanged.emit();
}

QString PortalHotKeyService::nextToken() {
    return QStringLiteral("leafshade_%1").arg(m_nextToken++);
}

QString PortalHotKeyService::preferredTrigger(const HotKeyChord& chord) {
    QString trigger;
    if (chord.has(KeyModifier::control))
        trigger += QStringLiteral("CTRL+");
    if (chord.has(KeyModifier::alt))
        trigger += QStringLiteral("ALT+");
    if (chord.has(KeyModifier::super))
        trigger += QStringLiteral("LOGO+");
    if (chord.has(KeyModifier::shift))
        trigger += QStringLiteral("SHIFT+");
    return trigger + QChar::fromLatin1(chord.key).toLower();
}

namespace {

QVariant shortcutList(const HotKeyChord& chord) {
    QVariantMap properties{
        {QStringLiteral("description"), QStringLiteral("Turn the Leafshade overlay on or off")},
        {QStringLiteral("preferred_trigger"), PortalHotKeyService::preferredTrigger(chord)},
    };
    return QVariant::fromValue(QList<PortalShortcut>{{QString::fromLatin1(shortcutID), properties}});
}

} // namespace

void PortalHotKeyService::request(const QString& method, QVariantList arguments, const QString& token,
                                  std::function<void(uint, const QVariantMap&)> answered) {
    auto bus = QDBusConnection::sessionBus();
    // The portal may answer before its reply to the call arrives: listen on
    // the path it will use before calling.
    auto const requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(m_senderPart, token);
    (void)bus.connect(QString::fromLatin1(service), requestPath, QString::fromLatin1(requestInterface),
                      QStringLiteral("Response"), this, SLOT(handleResponse(QDBusMessage)));
    m_pendingRequests[requestPath] = answered;
    auto message = portalCall(shortcutsInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, requestPath, method](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    AppLog::lifecycle().error("The desktop portal failed " + method.toStdString() + ": " +
                                              reply.error().message().toStdString());
                    if (auto failed = takeRequest(requestPath))
                        (*failed)(otherEnd, {});
                    return;
                }
                auto const actual = reply.value().path();
                if (actual == requestPath)
                    return;
                // An older portal that ignored the token: its request lives
                // elsewhere, and its answer comes there.
                auto answer = takeRequest(requestPath);
                if (!answer)
                    return;
                m_pendingRequests[actual] = std::move(*answer);
                (void)QDBusConnection::sessionBus().connect(
                    QString::fromLatin1(service), actual, QString::fromLatin1(requestInterface),
                    QStringLiteral("Response"), this, SLOT(handleResponse(QDBusMessage)));
            });
}

std::optional<std::function<void(uint, const QVariantMap&)>>
PortalHotKeyService::takeRequest(const QString& path) {
    auto found = m_pendingRequests.find(path);
    if (found == m_pendingRequests.end())
        return std::nullopt;
    auto answered = std::move(found->second);
    m_pendingRequests.erase(found);
    // The bus keeps a match rule per request while it is listened to.
    (void)QDBusConnection::sessionBus().disconnect(
        QString::fromLatin1(service), path, QString::fromLatin1(requestInterface), QStringLiteral("Response"),
        this, SLOT(handleResponse(QDBusMessage)));
    return answered;
}

void PortalHotKeyService::handleResponse(const QDBusMessage& message) {
    auto answered = takeRequest(message.path());
    if (!answered)
        return;
    auto const arguments = message.arguments();
    if (arguments.size() < 2) {
        (*answered)(otherEnd, {});
        return;
    }
    (*answered)(arguments.at(0).toUInt(), qdbus_cast<QVariantMap>(arguments.at(1)));
}

HotKeyService::Registration PortalHotKeyService::registerHotKey(const HotKeyChord& chord) {
    auto const handle = m_nextHandle++;
    // The chord just given up, asked for again before its session closed
    // (a refused change going back): the desktop still holds it.
    if (!m_active && m_retiring && m_retiring->isGranted && m_retiring->chord == chord) {
        m_active = std::move(m_retiring);
        m_active->handle = handle;
        return {0, handle, Answer::now};
    }
    close(m_active);
    m_active = std::make_unique<Session>();
    m_active->handle = handle;
    m_active->chord = chord;
    startSession(*m_active);
    return {0, handle, Answer::later};
}

void PortalHotKeyService::startSession(Session& session) {
    auto const chord = session.chord;
    auto const handle = session.handle;
    // One session name per chord, the same at every start: KDE Plasma
    // 5.27 keeps a session's keys under its name, so the keys the user gave
    // a choice in System Settings come back with it.
    auto sessionToken = QStringLiteral("leafshade_%1")
                            .arg(QString::fromStdString(chordTitle(chord))
                                     .toLower()
                                     .replace(QLatin1Char('+'), QLatin1Char('_')));
    session.path =
        QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(m_senderPart, sessionToken);
    // KDE Plasma 5.27's portal takes the session's shortcuts from these
    // options only; others take them from BindShortcuts. Both get them.
    QVariantMap options{
        {QStringLiteral("handle_token"), nextToken()},
        {QStringLiteral("session_handle_token"), sessionToken},
        {QStringLiteral("shortcuts"), shortcutList(chord)},
    };
    auto const token = options.value(QStringLiteral("handle_token")).toString();
    request(
        QStringLiteral("CreateSession"), {options}, token,
        [this, handle, alive = std::weak_ptr<bool>(m_isAlive)](uint response, const QVariantMap& results) {
            if (alive.lock())
                created(handle, response, results);
        });
}

PortalHotKeyService::Session* PortalHotKeyService::activeWith(Handle handle) {
    return m_active && m_active->handle == handle ? m_active.get() : nullptr;
}

void PortalHotKeyService::created(Handle handle, uint response, const QVariantMap& results) {
    auto* session = activeWith(handle);
    auto const path = pathIn(results.value(QStringLiteral("session_handle")));
    if (!session) {
        // Given up while the portal made it: it would live as long as our
        // connection.
        if (response == 0 && !path.isEmpty()) {
            auto message = QDBusMessage::createMethodCall(QString::fromLatin1(service), path,
                                                          QString::fromLatin1(sessionInterface),
                                                          QStringLiteral("Close"));
            (void)QDBusConnection::sessionBus().send(message);
        }
        return;
    }
    if (response != 0) {
        refuse(handle, response);
        return;
    }
    if (!path.isEmpty())
        session->path = path;
    session->isCreated = true;
    (void)QDBusConnection::sessionBus().connect(
        QString::fromLatin1(service), session->path, QString::fromLatin1(sessionInterface),
        QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    // Ask what the desktop holds first: Plasma 5.27 opens its settings at
    // every BindShortcuts, which must not happen at every start or change
    // when it already gave the session keys (it takes them from the
    // options above).
    auto const token = nextToken();
    request(QStringLiteral("ListShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session->path)),
             QVariantMap{{QStringLiteral("handle_token"), token}}},
            token,
            [this, handle, alive = std::weak_ptr<bool>(m_isAlive)](uint answer, const QVariantMap& list) {
                if (alive.lock())
                    listed(handle, answer, list);
            });
}

void PortalHotKeyService::listed(Handle handle, uint response, const QVariantMap& results) {
    auto* session = activeWith(handle);
    if (!session)
        return;
    auto const held =
        response == 0 ? triggerIn(shortcutsIn(results.value(QStringLiteral("shortcuts")))) : std::nullopt;
    if (held && !held->isEmpty()) {
        grant(*session, *held);
        return;
    }
    bind(handle);
}

void PortalHotKeyService::bind(Handle handle) {
    auto* session = activeWith(handle);
    if (!session)
        return;
    auto const token = nextToken();
    request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session->path)), shortcutList(session->chord), QString(),
         QVariantMap{{QStringLiteral("handle_token"), token}}},
        token,
        [this, handle, alive = std::weak_ptr<bool>(m_isAlive)](uint response, const QVariantMap& results) {
            if (alive.lock())
                bound(handle, response, results);
        });
}

void PortalHotKeyService::bound(Handle handle, uint response, const QVariantMap& results) {
    auto* session = activeWith(handle);
    if (!session)
        return;
    if (response != 0) {
        refuse(handle, response);
        return;
    }
    // The shortcuts bound are a part of those asked for, possibly none.
    auto const trigger = triggerIn(shortcutsIn(results.value(QStringLiteral("shortcuts"))));
    if (!trigger) {
        refuse(handle, otherEnd);
        return;
    }
    grant(*session, *trigger);
}

void PortalHotKeyService::grant(Session& session, const QString& trigger) {
    session.isGranted = true;
    session.isLost = false;
    session.restoreFailure.reset();
    session.trigger = trigger;
    close(m_retiring);
    m_registrationChanged.emit(session.handle, 0);
    m_availabilityChanged.emit();
}

void PortalHotKeyService::refuse(Handle handle, int64_t status) {
    AppLog::lifecycle().error("The desktop portal did not bind Leafshade's shortcut (response " +
                              std::to_string(status) + ")");
    if (auto* session = activeWith(handle); session && session->isLost) {
        // The chord was granted before the portal went; it is asked for
        // again when the portal next starts. Plasma 5.27's back end outlives
        // a portal that restarts alone and keeps the old session, so it
        // refuses the name; a session of another name would be granted, but
        // the old one keeps the keys, and they would reach nobody.
        session->isCreated = false;
        session->restoreFailure = status;
        m_availabilityChanged.emit();
        return;
    }
    close(m_active);
    m_registrationChanged.emit(handle, status);
}

void PortalHotKeyService::close(std::unique_ptr<Session>& session) {
    if (!session)
        return;
    if (session->isCreated) {
        (void)QDBusConnection::sessionBus().disconnect(
            QString::fromLatin1(service), session->path, QString::fromLatin1(sessionInterface),
            QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
        auto message =
            QDBusMessage::createMethodCall(QString::fromLatin1(service), session->path,
                                           QString::fromLatin1(sessionInterface), QStringLiteral("Close"));
        (void)QDBusConnection::sessionBus().send(message);
    }
    session.reset();
}

void PortalHotKeyService::unregisterHotKey(Handle handle) {
    if (!activeWith(handle))
        return;
    if (!m_active->isGranted) {
        close(m_active);
        return;
    }
    close(m_retiring);
    m_retiring = std::move(m_active);
    // Kept for a registration that follows at once (a change of chord):
    // without one, the desktop frees the keys in the next turn.
    QTimer::singleShot(0, this, [this] {
        if (!m_active || m_active->isGranted)
            close(m_retiring);
    });
    m_availabilityChanged.emit();
}

Subscription PortalHotKeyService::installPressHandler(std::function<void()> handler) {
    auto slot = std::make_shared<std::function<void()>>(std::move(handler));
    m_pressHandler = slot;
    return Subscription([this, slot, alive = std::weak_ptr<bool>(m_isAlive)] {
        if (alive.lock() && m_pressHandler == slot)
            m_pressHandler.reset();
    });
}

namespace {

bool isOurShortcut(const QDBusMessage& message, QString& sessionPath) {
    auto const arguments = message.arguments();
    if (arguments.size() < 2)
        return false;
    sessionPath = pathIn(arguments.at(0));
    return arguments.at(1).toString() == QLatin1String(shortcutID);
}

} // namespace

void PortalHotKeyService::handleActivated(const QDBusMessage& message) {
    QString sessionPath;
    if (!isOurShortcut(message, sessionPath))
        return;
    // The previous session's keys work until the new ones are granted.
    auto const isLive = [&sessionPath](const std::unique_ptr<Session>& session) {
        return session && session->isGranted && session->path == sessionPath;
    };
    if (!isLive(m_active) && !isLive(m_retiring))
        return;
    auto const now = std::chrono::steady_clock::now();
    bool const isRepeat = m_isHeld && now - m_lastPress < repeatLimit;
    m_isHeld = true;
    m_lastPress = now;
    if (isRepeat)
        return;
    if (auto handler = m_pressHandler)
        (*handler)();
}

void PortalHotKeyService::handleDeactivated(const QDBusMessage& message) {
    QString sessionPath;
    if (isOurShortcut(message, sessionPath))
        m_isHeld = false;
}

// The desktop ended the session itself: its keys no longer reach Leafshade,
// which is a chord lost after the fact. Choosing the shortcut again asks for
// a new session.
void PortalHotKeyService::handleSessionClosed(const QDBusMessage& message) {
    (void)QDBusConnection::sessionBus().disconnect(
        QString::fromLatin1(service), message.path(), QString::fromLatin1(sessionInterface),
        QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    if (m_retiring && m_retiring->path == message.path()) {
        m_retiring.reset();
        return;
    }
    if (!m_active || m_active->path != message.path() || !m_active->isCreated)
        return;
    AppLog::lifecycle().error("The desktop closed the portal session of Leafshade's shortcut");
    m_active->isCreated = false;
    m_active->isGranted = false;
    m_registrationChanged.emit(m_active->handle, otherEnd);
    m_availabilityChanged.emit();
}

void PortalHotKeyService::handleShortcutsChanged(const QDBusMessage& message) {
    auto const arguments = message.arguments();
    if (arguments.size() < 2 || !m_active || !m_active->isGranted ||
        pathIn(arguments.at(0)) != m_active->path)
        return;
    // The user gave the shortcut other keys in the desktop's settings, or
    // took them away.
    m_active->trigger = triggerIn(shortcutsIn(arguments.at(1))).value_or(QString());
    m_availabilityChanged.emit();
}

std::optional<std::string> PortalHotKeyService::unavailableReason() const {
    if (m_active && m_active->isLost && m_active->restoreFailure)
        return "the desktop portal came back but did not give the shortcut back (portal response " +
               std::to_string(*m_active->restoreFailure) +
               "); it works again once the desktop's portal services have restarted";
    if (m_active && m_active->isLost)
        return std::string(
            "the desktop portal (xdg-desktop-portal) stopped; the shortcut works again once it "
            "runs again");
    if (m_active && m_active->isGranted && m_active->trigger.trimmed().isEmpty())
        return std::string(
            "the desktop gave Leafshade's shortcut no keys; give it keys in the desktop's shortcut settings");
    return std::nullopt;
}

std::optional<std::string> PortalHotKeyService::assignedTrigger() const {
    if (!m_active || !m_active->isGranted || m_active->trigger.trimmed().isEmpty())
        return std::nullopt;
    auto readable = readableTrigger(m_active->trigger.toStdString());
    if (readable == chordTitle(m_active->chord))
        return std::nullopt;
    return readable;
}

} // namespace leafshade
