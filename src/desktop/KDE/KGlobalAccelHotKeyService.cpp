#include "KDE/KGlobalAccelHotKeyService.h"

#include "Support/AppLog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QKeySequence>
#include <QStringList>

namespace {

// A key sequence as KGlobalAccel sends it over the bus: a structure of an
// array of four key codes (Qt's key with its modifier bits), unused ones 0.
struct KeySequenceOnBus {
    QList<int> keys;
};

QDBusArgument& operator<<(QDBusArgument& argument, const KeySequenceOnBus& sequence) {
    argument.beginStructure();
    argument.beginArray(QMetaType::fromType<int>());
    for (int i = 0; i < 4; ++i)
        argument << (i < sequence.keys.size() ? sequence.keys[i] : 0);
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, KeySequenceOnBus& sequence) {
    sequence.keys.clear();
    argument.beginStructure();
    argument.beginArray();
    while (!argument.atEnd()) {
        int key = 0;
        argument >> key;
        if (key != 0)
            sequence.keys.push_back(key);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(KeySequenceOnBus)

namespace leafshade {

namespace {

constexpr char const* service = "org.kde.kglobalaccel";
constexpr char const* registryPath = "/kglobalaccel";
constexpr char const* registryInterface = "org.kde.KGlobalAccel";
constexpr char const* componentInterface = "org.kde.kglobalaccel.Component";
// The component is named after the desktop file, as KDE's own programs'
// are; the action after what it does.
constexpr char const* componentName = "leafshade";
constexpr char const* actionName = "toggle-overlay";

// KGlobalAccel's flags of setShortcut: make the action present (this
// program handles it now) and take the keys given, not those it stored
// from an earlier run.
constexpr uint setPresent = 0x2;
constexpr uint noAutoloading = 0x4;

// A bus call the compositor answers at once; a hung desktop must not hang
// the panel for the bus's default 25 seconds.
constexpr int callTimeoutMilliseconds = 3000;

// Qt's key codes: the letter keys are their upper-case ASCII codes.
constexpr int qtShift = 0x02000000;
constexpr int qtControl = 0x04000000;
constexpr int qtAlt = 0x08000000;
constexpr int qtMeta = 0x10000000;

QStringList actionID() {
    // Component and action as stored, then as System Settings shows them.
    return {QString::fromLatin1(componentName), QString::fromLatin1(actionName), QStringLiteral("Leafshade"),
            QStringLiteral("Turn the Overlay On or Off")};
}

QDBusMessage call(char const* path, char const* interface, char const* method,
                  const QVariantList& arguments) {
    auto message =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                       QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMilliseconds);
}

} // namespace

std::unique_ptr<KGlobalAccelHotKeyService> KGlobalAccelHotKeyService::connectToSession() {
    qDBusRegisterMetaType<KeySequenceOnBus>();
    qDBusRegisterMetaType<QList<KeySequenceOnBus>>();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    std::unique_ptr<KGlobalAccelHotKeyService> hotKeys(new KGlobalAccelHotKeyService());
    if (auto registered = hotKeys->registerComponent(); registered.isError()) {
        AppLog::lifecycle().error(registered.error().message());
        return nullptr;
    }
    return hotKeys;
}

KGlobalAccelHotKeyService::~KGlobalAccelHotKeyService() {
    m_lifetime.end();
}

ErrorOr<void> KGlobalAccelHotKeyService::registerComponent() {
    auto registered = call(registryPath, registryInterface, "doRegister", {actionID()});
    if (registered.type() == QDBusMessage::ErrorMessage)
        return Error::withMessage("KDE's global shortcut service refused Leafshade's action: " +
                                  registered.errorMessage().toStdString());
    QDBusReply<QDBusObjectPath> component =
        call(registryPath, registryInterface, "getComponent", {QString::fromLatin1(componentName)});
    if (!component.isValid())
        return Error::withMessage("KDE's global shortcut service did not name Leafshade's component: " +
                                  component.error().message().toStdString());
    // The presses come as a signal of the component object, on the main
    // loop like every other bus message.
    auto bus = QDBusConnection::sessionBus();
    // Older KGlobalAccels send no releases; then only the time limit tells
    // repeats apart. Newer ones (Plasma 6.5 on) send a held chord's repeats
    // as globalShortcutRepeated, not as presses: left unheard, they never
    // toggle.
    (void)bus.connect(QString::fromLatin1(service), component.value().path(),
                      QString::fromLatin1(componentInterface), QStringLiteral("globalShortcutReleased"), this,
                      SLOT(handleReleased(QString, QString, qlonglong)));
    if (!bus.connect(QString::fromLatin1(service), component.value().path(),
                     QString::fromLatin1(componentInterface), QStringLiteral("globalShortcutPressed"), this,
                     SLOT(handlePressed(QString, QString, qlonglong))))
        return Error::withMessage("cannot listen for presses of Leafshade's KDE global shortcut: " +
                                  bus.lastError().message().toStdString());
    return {};
}

int KGlobalAccelHotKeyService::qtKeyCode(const HotKeyChord& chord) {
    // Qt's own reading of the key's portable name gives its key code.
    int code = 0;
    if (auto const* key = chordKey(chord.keysym)) {
        auto const sequence = QKeySequence::fromString(
            QString::fromLatin1(key->qtName.data(), static_cast<qsizetype>(key->qtName.size())),
            QKeySequence::PortableText);
        if (sequence.count() == 1)
            code = sequence[0].toCombined();
    }
    if (chord.has(KeyModifier::shift))
        code |= qtShift;
    if (chord.has(KeyModifier::control))
        code |= qtControl;
    if (chord.has(KeyModifier::alt))
        code |= qtAlt;
    if (chord.has(KeyModifier::super))
        code |= qtMeta;
    return code;
}

namespace {

Error unanswered(const char* method, const QDBusMessage& answer) {
    auto why = answer.type() == QDBusMessage::ErrorMessage ? answer.errorMessage().toStdString()
                                                           : std::string("no keys in its answer");
    return Error::withMessage(std::string("KDE's global shortcut service did not set the keys (") + method +
                              "): " + why);
}

} // namespace

ErrorOr<QList<int>> KGlobalAccelHotKeyService::setKeys(const QList<int>& keys) {
    uint const flags = setPresent | noAutoloading;
    if (m_hasShortcutKeys) {
        // Each chord is a sequence of one key.
        QList<KeySequenceOnBus> sequences;
        for (int key : keys)
            sequences.push_back({{key}});
        auto answer = call(registryPath, registryInterface, "setShortcutKeys",
                           {actionID(), QVariant::fromValue(sequences), flags});
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
            QList<int> assigned;
            for (auto const& sequence : qdbus_cast<QList<KeySequenceOnBus>>(answer.arguments().constFirst()))
                if (!sequence.keys.isEmpty())
                    assigned.push_back(sequence.keys.constFirst());
            return assigned;
        }
        if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return unanswered("setShortcutKeys", answer);
        // An older KGlobalAccel knows only the call with bare key codes.
        m_hasShortcutKeys = false;
        AppLog::lifecycle().info("KDE's global shortcut service lacks setShortcutKeys; using setShortcut");
    }
    auto answer =
        call(registryPath, registryInterface, "setShortcut", {actionID(), QVariant::fromValue(keys), flags});
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return unanswered("setShortcut", answer);
    return qdbus_cast<QList<int>>(answer.arguments().constFirst());
}

HotKeyService::Registration KGlobalAccelHotKeyService::registerHotKey(const HotKeyChord& chord) {
    int const code = qtKeyCode(chord);
    auto assigned = setKeys({code});
    if (assigned.isError()) {
        AppLog::lifecycle().error(assigned.error().message());
        return {2, 0};
    }
    // A chord another component holds is left out of the answer, and the
    // action then has no keys at all.
    if (!assigned.value().contains(code))
        return {1, 0};
    auto handle = m_nextHandle++;
    m_registered.emplace(handle, code);
    return {0, handle};
}

void KGlobalAccelHotKeyService::unregisterHotKey(Handle handle) {
    if (m_registered.erase(handle) == 0)
        return;
    // No keys: the chord is free for others, and the action stays listed
    // (without a shortcut) in System Settings.
    if (auto freed = setKeys({}); freed.isError())
        AppLog::lifecycle().error(freed.error().message());
}

Subscription KGlobalAccelHotKeyService::installPressHandler(std::function<void()> handler) {
    auto slot = std::make_shared<std::function<void()>>(std::move(handler));
    m_pressHandler = slot;
    return Subscription([this, slot, alive = m_lifetime.watch()] {
        if (alive && m_pressHandler == slot)
            m_pressHandler.reset();
    });
}

void KGlobalAccelHotKeyService::handlePressed(const QString& component, const QString& action, qlonglong) {
    if (component != QLatin1String(componentName) || action != QLatin1String(actionName) ||
        m_registered.empty())
        return;
    if (!m_repeats.press())
        return;
    if (auto handler = m_pressHandler)
        (*handler)();
}

void KGlobalAccelHotKeyService::handleReleased(const QString& component, const QString& action, qlonglong) {
    if (component == QLatin1String(componentName) && action == QLatin1String(actionName))
        m_repeats.release();
}

} // namespace leafshade
