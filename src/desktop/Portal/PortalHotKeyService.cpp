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
#include <QGuiApplication>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace leafshade {

namespace {

constexpr char const* service = "org.freedesktop.portal.Desktop";
constexpr char const* portalPath = "/org/freedesktop/portal/desktop";
constexpr char const* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr char const* requestInterface = "org.freedesktop.portal.Request";
constexpr char const* sessionInterface = "org.freedesktop.portal.Session";
constexpr char const* registryInterface = "org.freedesktop.host.portal.Registry";
constexpr char const* shortcutID = "toggle-overlay";
// The bus connection of this service alone.
constexpr char const* connectionName = "leafshade-portal";

// The portal answers the property at once when it runs; when the bus must
// start it first, a portal that takes longer than this is not waited for at
// start, so the start stays quick: it is asked again later.
constexpr int probeTimeoutMilliseconds = 1500;
// Asked again after 1 s, then 2, 4, ... up to 32 s apart (about two minutes
// in all); after that only when the portal takes its name anew.
constexpr std::chrono::milliseconds lastProbeDelay{32000};
constexpr int laterProbeTimeoutMilliseconds = 5000;
// A method call the portal answers at once (its verdict comes later).
constexpr int callTimeoutMilliseconds = 5000;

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

// The ID the desktop knows Leafshade by: the name of its installed desktop
// file, which the portal looks up.
QString applicationID() {
    auto const name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("leafshade") : name;
}

QDBusMessage registerCall() {
    auto message = portalCall(registryInterface, QStringLiteral("Register"));
    message.setArguments({applicationID(), QVariantMap()});
    return message;
}

QDBusMessage versionCall() {
    auto probe = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(portalPath),
                                                QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("Get"));
    probe.setArguments({QString::fromLatin1(shortcutsInterface), QStringLiteral("version")});
    return probe;
}

// No answer yet, as opposed to an answer that is no.
bool isUnanswered(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    auto const name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           name == QLatin1String("org.freedesktop.DBus.Error.TimedOut") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn"));
}

// The registry is new (xdg-desktop-portal 1.19.3); older portals have no
// such method, and need no application ID. Where no portal can run at all,
// the version's answer says so.
bool hasNoRegistry(const QDBusMessage& reply) {
    auto const name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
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
    auto bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(connectionName));
    auto const giveUp = [] {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
        return nullptr;
    };
    if (!bus.isConnected() || !bus.interface())
        return giveUp();
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    std::unique_ptr<PortalHotKeyService> hotKeys(new PortalHotKeyService(bus));
    // The application ID first: newer portals give shortcuts only to a
    // program they know, and take the ID only before any other call.
    hotKeys->probeAnswered(bus.call(registerCall(), QDBus::Block, probeTimeoutMilliseconds));
    if (hotKeys->m_isRegistryAnswered)
        hotKeys->probeAnswered(bus.call(versionCall(), QDBus::Block, probeTimeoutMilliseconds));
    // A portal without the interface answers with an error: its desktop
    // has no shortcuts to give.
    if (hotKeys->m_portalState == PortalState::absent) {
        hotKeys.reset();
        return giveUp();
    }
    hotKeys->connectSignals();
    if (hotKeys->m_portalState == PortalState::starting) {
        // Still starting (a slow login): asked again at once, with more
        // patience, and later again.
        AppLog::lifecycle().error(
            "The desktop portal did not answer in time; the global shortcut waits for it");
        QTimer::singleShot(0, hotKeys.get(), [service = hotKeys.get()] { service->probe(); });
    }
    return hotKeys;
}

PortalHotKeyService::PortalHotKeyService(QDBusConnection bus)
    : m_bus(std::move(bus)) {
    auto unique = m_bus.baseService();
    if (unique.startsWith(QLatin1Char(':')))
        unique.remove(0, 1);
    m_senderPart = unique.replace(QLatin1Char('.'), QLatin1Char('_'));
}

PortalHotKeyService::~PortalHotKeyService() {
    m_lifetime.end();
    close(m_active);
    close(m_retiring);
    QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
}

// One answer of the start's questions, the registry's or the version's:
// the next question, or a verdict on the portal.
void PortalHotKeyService::probeAnswered(const QDBusMessage& reply) {
    if (isUnanswered(reply)) {
        if (m_portalState != PortalState::unanswered)
            m_portalState = PortalState::starting;
        return;
    }
    if (!m_isRegistryAnswered) {
        m_isRegistryAnswered = true;
        m_registryError.clear();
        if (reply.type() == QDBusMessage::ReplyMessage)
            m_isApplicationIDRegistered = true;
        if (reply.type() == QDBusMessage::ErrorMessage && !hasNoRegistry(reply)) {
            // Asked again after a late answer, the registry refuses the
            // second time: the first one counts.
            if (reply.errorMessage().contains(QLatin1String("already associated"))) {
                m_isApplicationIDRegistered = true;
            } else {
                m_registryError = reply.errorMessage();
                AppLog::lifecycle().error("The desktop portal did not register Leafshade's application ID: " +
                                          m_registryError.toStdString());
            }
        }
        return;
    }
    m_portalState = reply.type() == QDBusMessage::ReplyMessage ? PortalState::ready : PortalState::absent;
    if (m_portalState == PortalState::ready)
        m_hasBeenReady = true;
}

void PortalHotKeyService::probe() {
    auto const asked = [this](const QDBusMessage& message, std::function<void(const QDBusMessage&)> then) {
        auto* watcher =
            new QDBusPendingCallWatcher(m_bus.asyncCall(message, laterProbeTimeoutMilliseconds), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [then](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            then(call->reply());
        });
    };
    auto const versionAnswered = [this](const QDBusMessage& reply) {
        if (m_portalState == PortalState::ready)
            return;
        probeAnswered(reply);
        switch (m_portalState) {
        case PortalState::ready:
            m_probeDelay = std::chrono::milliseconds(1000);
            if (m_active && m_active->isLost)
                startSession(*m_active);
            m_availabilityChanged.emit();
            return;
        case PortalState::absent:
            AppLog::lifecycle().error("The desktop portal answered late, without global shortcuts");
            if (m_active && m_active->isLost) {
                auto const handle = m_active->handle;
                m_active->isLost = false;
                refuse(handle, otherEnd, Refusal::noShortcuts);
            }
            m_availabilityChanged.emit();
            return;
        default:
            probeAgainLater();
            return;
        }
    };
    if (m_isRegistryAnswered) {
        asked(versionCall(), versionAnswered);
        return;
    }
    asked(registerCall(), [this, asked, versionAnswered](const QDBusMessage& reply) {
        probeAnswered(reply);
        if (!m_isRegistryAnswered) {
            probeAgainLater();
            return;
        }
        asked(versionCall(), versionAnswered);
    });
}

void PortalHotKeyService::probeAgainLater() {
    if (m_probeDelay > lastProbeDelay) {
        if (m_portalState != PortalState::unanswered) {
            AppLog::lifecycle().error("The desktop portal does not answer; the global shortcut waits for it");
            m_portalState = PortalState::unanswered;
            m_availabilityChanged.emit();
        }
        return;
    }
    QTimer::singleShot(m_probeDelay, this, [this] { probe(); });
    m_probeDelay *= 2;
}

void PortalHotKeyService::connectSignals() {
    auto const name = QString::fromLatin1(service);
    auto const path = QString::fromLatin1(portalPath);
    auto const interface = QString::fromLatin1(shortcutsInterface);
    (void)m_bus.connect(name, path, interface, QStringLiteral("Activated"), this,
                        SLOT(handleActivated(QDBusMessage)));
    (void)m_bus.connect(name, path, interface, QStringLiteral("Deactivated"), this,
                        SLOT(handleDeactivated(QDBusMessage)));
    (void)m_bus.connect(name, path, interface, QStringLiteral("ShortcutsChanged"), this,
                        SLOT(handleShortcutsChanged(QDBusMessage)));
    // Every request's answer, whatever its path: the portal sends them to
    // their caller alone, and one it answers on a path of its own choosing
    // (a suffix added to a path still in use) may answer before the reply
    // that names the path arrives.
    (void)m_bus.connect(name, QString(), QString::fromLatin1(requestInterface), QStringLiteral("Response"),
                        this, SLOT(handleResponse(QDBusMessage)));
    auto* owner = new QDBusServiceWatcher(name, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                if (!oldOwner.isEmpty())
                    portalLost();
                if (newOwner.isEmpty())
                    return;
                // Another portal: it knows nothing of this connection, so
                // the application ID goes first again, and its back end may
                // bind what the last one could not.
                m_cannotBind = false;
                m_isRegistryAnswered = false;
                m_isApplicationIDRegistered = false;
                m_portalState = PortalState::starting;
                m_probeDelay = std::chrono::milliseconds(1000);
                probe();
            });
}

// The portal's sessions end with it, and its requests go unanswered. The
// chord in force is kept, and asked for again once a portal runs; the bus
// starts none by itself, so meanwhile the service says why keys do nothing.
// A chord the portal was still judging is refused at once: whoever waits
// for the verdict hears that none comes.
void PortalHotKeyService::portalLost() {
    m_pendingRequests.clear();
    m_earlyResponses.clear();
    m_retiring.reset();
    m_portalState = PortalState::starting;
    if (!m_active)
        return;
    reportFailedSource("The global shortcut waits for the desktop portal to run again",
                       Error::withMessage("xdg-desktop-portal stopped"));
    bool const wasJudged = !m_active->isGranted && !m_active->isLost;
    m_active->isLost = true;
    m_active->isGranted = false;
    m_active->isCreated = false;
    m_repeats.release();
    m_availabilityChanged.emit();
    if (wasJudged) {
        m_refusal = Refusal::portalStopped;
        m_registrationChanged.emit(m_active->handle, otherEnd);
    }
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
    // The key by its keysym name, as the shortcuts' trigger text has it.
    auto const* key = chordKey(chord.keysym);
    auto const name = key ? key->keysymName : std::string_view("p");
    return trigger + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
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
    // The portal may answer before its reply to the call arrives: the path
    // it will use is known from the token.
    auto const requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(m_senderPart, token);
    m_pendingRequests[requestPath] = std::move(answered);
    auto message = portalCall(shortcutsInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, requestPath, method](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    AppLog::lifecycle().error("The desktop portal failed " + method.toStdString() + ": " +
                                              reply.error().message().toStdString());
                    if (auto failed = takeRequest(requestPath)) {
                        m_callError = reply.error().message();
                        (*failed)(otherEnd, {});
                    }
                    return;
                }
                auto const actual = reply.value().path();
                if (actual == requestPath)
                    return;
                // The portal chose another path (a suffix of its own, or an
                // older portal that ignored the token): its answer comes
                // there, or came already.
                auto answer = takeRequest(requestPath);
                if (!answer)
                    return;
                m_pendingRequests[actual] = std::move(*answer);
                if (auto early = m_earlyResponses.find(actual); early != m_earlyResponses.end()) {
                    auto const response = early->second;
                    m_earlyResponses.erase(early);
                    handleResponse(response);
                }
            });
}

std::optional<std::function<void(uint, const QVariantMap&)>>
PortalHotKeyService::takeRequest(const QString& path) {
    auto found = m_pendingRequests.find(path);
    if (found == m_pendingRequests.end()) {
        // Below a path we wait on: the portal added a suffix to it, and its
        // reply saying so has not come yet.
        found = std::ranges::find_if(m_pendingRequests, [&path](auto const& pending) {
            return path.startsWith(pending.first + QLatin1Char('/'));
        });
        if (found == m_pendingRequests.end())
            return std::nullopt;
    }
    auto answered = std::move(found->second);
    m_pendingRequests.erase(found);
    return answered;
}

void PortalHotKeyService::handleResponse(const QDBusMessage& message) {
    auto answered = takeRequest(message.path());
    if (!answered) {
        // Kept for a reply still to come that names this path; a few are
        // plenty, as requests here are one at a time.
        auto const ours = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/").arg(m_senderPart);
        if (!m_pendingRequests.empty() && message.path().startsWith(ours)) {
            if (m_earlyResponses.size() >= 8)
                m_earlyResponses.erase(m_earlyResponses.begin());
            m_earlyResponses[message.path()] = message;
        }
        return;
    }
    // Nothing waits any more: what was kept is no answer to anything.
    if (m_pendingRequests.empty())
        m_earlyResponses.clear();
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
    m_lastChord = chord;
    // Nothing to ask: the portal said so already.
    if (m_portalState == PortalState::absent || m_cannotBind) {
        m_refusal = m_cannotBind ? Refusal::cannotBind : Refusal::noShortcuts;
        return {otherEnd, 0, Answer::now};
    }
    close(m_active);
    m_active = std::make_unique<Session>();
    m_active->handle = handle;
    m_active->chord = chord;
    if (m_portalState != PortalState::ready) {
        // Asked for once the portal answers, as a chord lost with the
        // portal is; the status says what it waits for meanwhile.
        m_active->isLost = true;
        m_availabilityChanged.emit();
        return {0, handle, Answer::later};
    }
    startSession(*m_active);
    return {0, handle, Answer::later};
}

void PortalHotKeyService::startSession(Session& session) {
    auto const chord = session.chord;
    auto const handle = session.handle;
    // One session name per chord, the same at every start: KDE Plasma
    // 5.27 keeps a session's keys under its name, so the keys the user gave
    // a choice in System Settings come back with it.
    // The chord's words ("ctrl+shift+pageup", "ctrl+minus") hold only
    // letters and digits, as an object path's element must.
    auto sessionToken =
        QStringLiteral("leafshade_%1")
            .arg(QString::fromStdString(chordKeys(chord)).replace(QLatin1Char('+'), QLatin1Char('_')));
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
    m_callError.clear();
    request(QStringLiteral("CreateSession"), {options}, token,
            [this, handle, alive = m_lifetime.watch()](uint response, const QVariantMap& results) {
                if (alive)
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
            (void)m_bus.send(message);
        }
        return;
    }
    if (response != 0) {
        // Making a session asks nobody: a back end that cannot do that
        // (xdg-desktop-portal-kde outside Plasma has no shortcuts to give)
        // binds nothing, whatever the chord.
        refuse(handle, response,
               response == 1            ? Refusal::declined
               : !m_callError.isEmpty() ? Refusal::callFailed
                                        : Refusal::cannotBind);
        return;
    }
    if (!path.isEmpty())
        session->path = path;
    session->isCreated = true;
    (void)m_bus.connect(QString::fromLatin1(service), session->path, QString::fromLatin1(sessionInterface),
                        QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    // Ask what the desktop holds first: Plasma 5.27 opens its settings at
    // every BindShortcuts, which must not happen at every start or change
    // when it already gave the session keys (it takes them from the
    // options above).
    auto const token = nextToken();
    request(QStringLiteral("ListShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session->path)),
             QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, [this, handle, alive = m_lifetime.watch()](uint answer, const QVariantMap& list) {
                if (alive)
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
    m_callError.clear();
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session->path)), shortcutList(session->chord), QString(),
             QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, [this, handle, alive = m_lifetime.watch()](uint response, const QVariantMap& results) {
                if (alive)
                    bound(handle, response, results);
            });
}

void PortalHotKeyService::bound(Handle handle, uint response, const QVariantMap& results) {
    auto* session = activeWith(handle);
    if (!session)
        return;
    if (response != 0) {
        refuse(handle, response,
               response == 1            ? Refusal::declined
               : !m_callError.isEmpty() ? Refusal::callFailed
                                        : Refusal::usual);
        return;
    }
    // The shortcuts bound are a part of those asked for, possibly none.
    auto const trigger = triggerIn(shortcutsIn(results.value(QStringLiteral("shortcuts"))));
    if (!trigger) {
        refuse(handle, otherEnd, Refusal::usual);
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

void PortalHotKeyService::refuse(Handle handle, int64_t status, Refusal refusal) {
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
    m_refusal = refusal;
    if (refusal == Refusal::cannotBind) {
        m_cannotBind = true;
        m_availabilityChanged.emit();
    }
    m_registrationChanged.emit(handle, status);
}

void PortalHotKeyService::close(std::unique_ptr<Session>& session) {
    if (!session)
        return;
    if (session->isCreated) {
        (void)m_bus.disconnect(QString::fromLatin1(service), session->path,
                               QString::fromLatin1(sessionInterface), QStringLiteral("Closed"), this,
                               SLOT(handleSessionClosed(QDBusMessage)));
        auto message =
            QDBusMessage::createMethodCall(QString::fromLatin1(service), session->path,
                                           QString::fromLatin1(sessionInterface), QStringLiteral("Close"));
        (void)m_bus.send(message);
    }
    session.reset();
}

void PortalHotKeyService::unregisterHotKey(Handle handle) {
    if (!activeWith(handle))
        return;
    // A desktop that knows Leafshade by its application ID keeps one set of
    // keys for all its sessions (KDE Plasma 6 does): closing the old session
    // after the new one took them would take them from the new one too. The
    // old one goes first there, and a refused change makes it anew, finding
    // its keys held.
    if (!m_active->isGranted || m_isApplicationIDRegistered) {
        close(m_active);
        m_availabilityChanged.emit();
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
    return Subscription([this, slot, alive = m_lifetime.watch()] {
        if (alive && m_pressHandler == slot)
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
    if (!m_repeats.press())
        return;
    if (auto handler = m_pressHandler)
        (*handler)();
}

void PortalHotKeyService::handleDeactivated(const QDBusMessage& message) {
    QString sessionPath;
    if (isOurShortcut(message, sessionPath))
        m_repeats.release();
}

// The desktop ended the session itself: its keys no longer reach Leafshade,
// which is a chord lost after the fact. Choosing the shortcut again asks for
// a new session.
void PortalHotKeyService::handleSessionClosed(const QDBusMessage& message) {
    (void)m_bus.disconnect(QString::fromLatin1(service), message.path(),
                           QString::fromLatin1(sessionInterface), QStringLiteral("Closed"), this,
                           SLOT(handleSessionClosed(QDBusMessage)));
    if (m_retiring && m_retiring->path == message.path()) {
        m_retiring.reset();
        return;
    }
    if (!m_active || m_active->path != message.path() || !m_active->isCreated)
        return;
    AppLog::lifecycle().error("The desktop closed the portal session of Leafshade's shortcut");
    m_active->isCreated = false;
    m_active->isGranted = false;
    m_refusal = Refusal::usual;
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

std::vector<ServiceReason::Piece> PortalHotKeyService::bindingAdvice(const HotKeyChord& chord) {
    // sway names the keys its own way: Mod4 for Super.
    std::string keys;
    if (chord.has(KeyModifier::control))
        keys += "Ctrl+";
    if (chord.has(KeyModifier::alt))
        keys += "Alt+";
    if (chord.has(KeyModifier::super))
        keys += "Mod4+";
    if (chord.has(KeyModifier::shift))
        keys += "Shift+";
    auto const* key = chordKey(chord.keysym);
    keys += key ? key->keysymName : std::string_view("p");
    return {words("bind "), command("leafshade toggle"),
            words(" to a key in the desktop's own settings, on sway with "),
            command("bindsym " + keys + " exec leafshade toggle"), words(" in its configuration")};
}

std::string PortalHotKeyService::desktopBindingAdvice(const HotKeyChord& chord) {
    return ServiceReason{ServiceReason::Cause::noShortcutService, bindingAdvice(chord)}.clause();
}

std::optional<ServiceReason> PortalHotKeyService::unavailableReason() const {
    using Cause = ServiceReason::Cause;
    auto const chord = m_active ? std::optional(m_active->chord) : m_lastChord;
    auto const advised = [&](Cause cause, std::string start) {
        ServiceReason reason{cause, {words(std::move(start))}};
        for (auto& piece : bindingAdvice(chord.value_or(HotKeyChord{Keysym::letterP, 0})))
            reason.words.push_back(std::move(piece));
        return reason;
    };
    auto const portal = [](std::string text) {
        return ServiceReason{Cause::portalUnavailable, {words(std::move(text))}};
    };
    if (m_cannotBind)
        return advised(Cause::portalCannotBind, "this desktop's portal can't bind shortcuts; ");
    if (m_portalState == PortalState::absent)
        return advised(Cause::noShortcutService, "this desktop offers no global shortcuts; ");
    if (m_active && m_active->isLost && m_active->restoreFailure)
        return portal("the desktop portal came back but did not give the shortcut back (portal response " +
                      std::to_string(*m_active->restoreFailure) +
                      "); it works again once the desktop's portal services have restarted");
    if (m_active && m_active->isLost && m_portalState == PortalState::unanswered)
        return portal(
            "the desktop portal (xdg-desktop-portal) does not answer; the shortcut is asked for once it "
            "runs again");
    if (m_active && m_active->isLost && !m_hasBeenReady)
        return portal(
            "waiting for the desktop portal (xdg-desktop-portal), which has not answered yet; it may "
            "still be starting");
    if (m_active && m_active->isLost)
        return portal("the desktop portal (xdg-desktop-portal) stopped; the shortcut works again once it "
                      "runs again");
    if (m_active && m_active->isGranted && m_active->trigger.trimmed().isEmpty())
        return ServiceReason{Cause::shortcutWithoutKeys,
                             {words("the desktop gave Leafshade's shortcut no keys; give it keys in the "
                                    "desktop's shortcut settings")}};
    return std::nullopt;
}

std::optional<std::string> PortalHotKeyService::refusalMessage(std::string_view chordTitle,
                                                               int64_t status) const {
    auto const start = "Could not register " + std::string(chordTitle);
    auto const chord = m_lastChord.value_or(HotKeyChord{Keysym::letterP, 0});
    switch (m_refusal) {
    case Refusal::usual:
        return std::nullopt;
    case Refusal::declined:
        return start + " (portal response " + std::to_string(status) +
               "): it was declined when the desktop asked.";
    case Refusal::cannotBind:
        return start + ": this desktop's portal can't bind shortcuts; " + desktopBindingAdvice(chord) + ".";
    case Refusal::noShortcuts:
        return start + ": this desktop offers no global shortcuts; " + desktopBindingAdvice(chord) + ".";
    case Refusal::portalStopped:
        return start + ": the desktop portal (xdg-desktop-portal) stopped before it answered.";
    case Refusal::callFailed: {
        auto message = start + ": the desktop portal refused the request (" + m_callError.toStdString() + ")";
        if (!m_registryError.isEmpty())
            message += "; it did not take Leafshade's application ID (" + m_registryError.toStdString() +
                       "): is leafshade.desktop installed?";
        return message + ".";
    }
    }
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
