// The KGlobalAccel shortcut service against a real, private D-Bus daemon,
// with a stand-in for KDE's registry in a thread of its own (the service's
// calls block until answered). The stand-in speaks either the current
// registry (setShortcutKeys with key sequences) or an older one that knows
// only setShortcut with bare key codes.
#include "KDE/KGlobalAccelHotKeyService.h"
#include "Support/AppLog.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace leafshade;

namespace {

// A key sequence on the bus: four key codes in a structure.
struct WireSequence {
    QList<int> keys;
};

QDBusArgument& operator<<(QDBusArgument& argument, const WireSequence& sequence) {
    argument.beginStructure();
    argument.beginArray(QMetaType::fromType<int>());
    for (int i = 0; i < 4; ++i)
        argument << (i < sequence.keys.size() ? sequence.keys[i] : 0);
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, WireSequence& sequence) {
    sequence.keys.clear();
    argument.beginStructure();
    argument.beginArray();
    while (!argument.atEnd()) {
        int key = 0;
        argument >> key;
        sequence.keys.push_back(key);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(WireSequence)

namespace {

constexpr int ctrlAltP = 0x04000000 | 0x08000000 | 'P';
const QString componentPath = QStringLiteral("/component/leafshade");

class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(30'000) && m_daemon.waitForReadyRead(30'000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(30'000);
    }
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// What the stand-in was asked: the method and the key codes it was given.
struct Call {
    std::string method;
    QList<int> keys;
    bool operator==(const Call&) const = default;
};

class FakeRegistry : public QDBusVirtualObject {
public:
    // `refused` names a method answered with an error, as a registry that
    // turns Leafshade away does.
    explicit FakeRegistry(bool hasShortcutKeys, QString refused = {})
        : m_hasShortcutKeys(hasShortcutKeys)
        , m_refused(std::move(refused)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        auto const method = message.member();
        auto const arguments = message.arguments();
        QDBusMessage reply;
        if (method == m_refused) {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                             QStringLiteral("not for you"));
        } else if (method == QLatin1String("doRegister")) {
            reply = message.createReply();
        } else if (method == QLatin1String("getComponent")) {
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(componentPath)));
        } else if (method == QLatin1String("setShortcut") && arguments.size() == 3) {
            auto const keys = qdbus_cast<QList<int>>(arguments[1]);
            record({"setShortcut", keys});
            reply = message.createReply(QVariant::fromValue(keys));
        } else if (method == QLatin1String("setShortcutKeys") && m_hasShortcutKeys && arguments.size() == 3) {
            auto const sequences = qdbus_cast<QList<WireSequence>>(arguments[1]);
            QList<int> keys;
            for (auto const& sequence : sequences) {
                // A chord is one key; the rest of the sequence is empty.
                if (sequence.keys.size() != 4 || sequence.keys[1] || sequence.keys[2] || sequence.keys[3])
                    keys.push_back(-1);
                else
                    keys.push_back(sequence.keys[0]);
            }
            record({"setShortcutKeys", keys});
            reply = message.createReply(QVariant::fromValue(sequences));
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                             QStringLiteral("No such method ") + method);
        }
        connection.send(reply);
        return true;
    }

    std::vector<Call> calls() {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    void record(Call call) {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    bool m_hasShortcutKeys;
    QString m_refused;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// The stand-in on a connection and thread of its own, owning the names of
// KDE's registry and of KWin (the service wants both).
class RegistryThread {
public:
    RegistryThread(const QString& address, bool hasShortcutKeys, QString refused = {}) {
        m_thread.start();
        m_registry = std::make_unique<FakeRegistry>(hasShortcutKeys, std::move(refused));
        m_registry->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_registry.get(),
            [this, address] {
                auto bus = QDBusConnection::connectToBus(address, QStringLiteral("registry"));
                bus.registerVirtualObject(QStringLiteral("/kglobalaccel"), m_registry.get());
                bus.interface()->registerService(QStringLiteral("org.kde.kglobalaccel"));
                bus.interface()->registerService(QStringLiteral("org.kde.KWin"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~RegistryThread() {
        QMetaObject::invokeMethod(
            m_registry.get(), [] { QDBusConnection::disconnectFromBus(QStringLiteral("registry")); },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    FakeRegistry& registry() { return *m_registry; }

    // A signal of Leafshade's component, as KWin sends it for the chord.
    void send(char const* signal) {
        auto message = QDBusMessage::createSignal(
            componentPath, QStringLiteral("org.kde.kglobalaccel.Component"), QString::fromLatin1(signal));
        message << QStringLiteral("leafshade") << QStringLiteral("toggle-overlay") << qlonglong(0);
        QDBusConnection(QStringLiteral("registry")).send(message);
    }
    // A signal of the test's own after the others: signals from one sender
    // arrive in order, so once it has, every one before it has been handled.
    void sendMarker(const QString& name = QStringLiteral("Marker")) {
        QDBusConnection(QStringLiteral("registry"))
            .send(QDBusMessage::createSignal(componentPath, QStringLiteral("org.leafshade.test"), name));
    }

private:
    QThread m_thread;
    std::unique_ptr<FakeRegistry> m_registry;
};

template<typename Predicate> bool processEventsUntil(Predicate done) {
    QDeadlineTimer deadline(30'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 200);
    return done();
}

class KGlobalAccelHotKeyServiceTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "leafshade_kde_tests";
        static char* argv[] = {name, nullptr};
        application = new QCoreApplication(argc, argv);
        bus = new PrivateBus();
        // Before anything opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        qDBusRegisterMetaType<WireSequence>();
        qDBusRegisterMetaType<QList<WireSequence>>();
    }
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
        delete bus;
        delete application;
    }
    static inline QCoreApplication* application = nullptr;
    static inline PrivateBus* bus = nullptr;
};

TEST(KGlobalAccelKeyCodes, EveryChordKeyHasQtsCode) {
    constexpr int qtShift = 0x02000000, qtControl = 0x04000000, qtAlt = 0x08000000, qtMeta = 0x10000000;
    struct Case {
        HotKeyChord chord;
        int code;
    };
    for (auto const& c : {
             Case{*chord(HotKeyBinding::controlOptionP), ctrlAltP},
             Case{*chord(HotKeyBinding::commandShiftP), qtMeta | qtShift | 'P'},
             Case{{Keysym::f12, KeyModifier::control | KeyModifier::shift}, qtControl | qtShift | 0x0100003b},
             Case{{0xff55, static_cast<uint8_t>(KeyModifier::alt)}, qtAlt | 0x01000016},
             Case{{0x2d, static_cast<uint8_t>(KeyModifier::control)}, qtControl | '-'},
         }) {
        EXPECT_EQ(KGlobalAccelHotKeyService::qtKeyCode(c.chord), c.code) << chordTitle(c.chord);
    }
    // No key of the table goes without a code.
    for (auto const& key : chordKeyTable())
        EXPECT_NE(KGlobalAccelHotKeyService::qtKeyCode({key.keysym, 0}), 0) << key.title;
}

TEST_F(KGlobalAccelHotKeyServiceTests, SetsKeysThroughWhicheverCallTheRegistryKnows) {
    ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
    HotKeyChord const chord{.keysym = Keysym::letterP, .modifiers = KeyModifier::control | KeyModifier::alt};
    struct Case {
        bool hasShortcutKeys;
        std::vector<Call> expected;
    };
    // Registered, given up and registered again: an older registry is asked
    // once with the new call, and from then on only with the old one.
    for (auto const& [hasShortcutKeys, expected] :
         {Case{true,
               {{"setShortcutKeys", {ctrlAltP}}, {"setShortcutKeys", {}}, {"setShortcutKeys", {ctrlAltP}}}},
          Case{false, {{"setShortcut", {ctrlAltP}}, {"setShortcut", {}}, {"setShortcut", {ctrlAltP}}}}}) {
        SCOPED_TRACE(hasShortcutKeys ? "setShortcutKeys" : "setShortcut only");
        RegistryThread registry(bus->address(), hasShortcutKeys);
        auto service = KGlobalAccelHotKeyService::connectToSession();
        ASSERT_TRUE(service);
        auto first = service->registerHotKey(chord);
        EXPECT_EQ(first.status, 0);
        service->unregisterHotKey(first.handle);
        EXPECT_EQ(service->registerHotKey(chord).status, 0);
        EXPECT_EQ(registry.registry().calls(), expected);
    }
}

TEST_F(KGlobalAccelHotKeyServiceTests, AHeldChordTogglesOnce) {
    ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
    RegistryThread registry(bus->address(), true);
    auto service = KGlobalAccelHotKeyService::connectToSession();
    ASSERT_TRUE(service);
    ASSERT_EQ(service
                  ->registerHotKey(
                      {.keysym = Keysym::letterP, .modifiers = KeyModifier::control | KeyModifier::alt})
                  .status,
              0);
    int presses = 0;
    auto subscription = service->installPressHandler([&presses] { ++presses; });

    // A marker starts a timer (a slot QtDBus can call without more ado).
    auto connectMarker = [](const QString& name, QTimer& timer, bool& flag) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&flag] { flag = true; });
        return QDBusConnection::sessionBus().connect(QStringLiteral("org.kde.kglobalaccel"), componentPath,
                                                     QStringLiteral("org.leafshade.test"), name, &timer,
                                                     SLOT(start()));
    };
    bool isReady = false, isMarked = false;
    QTimer ready, marked;
    ASSERT_TRUE(connectMarker(QStringLiteral("Ready"), ready, isReady));
    ASSERT_TRUE(connectMarker(QStringLiteral("Marker"), marked, isMarked));
    // QtDBus learns who owns the registry's name with a call of its own and
    // drops the name's signals until the answer is in: once a "Ready" marker
    // arrives, the presses after it are heard too.
    ASSERT_TRUE(processEventsUntil([&] {
        registry.sendMarker(QStringLiteral("Ready"));
        return isReady;
    }));

    // Held: the press, repeats of the newer registry, and a repeat the older
    // ones send as another press. Then let go and pressed again.
    for (char const* signal : {"globalShortcutPressed", "globalShortcutRepeated", "globalShortcutRepeated",
                               "globalShortcutPressed", "globalShortcutReleased", "globalShortcutPressed"})
        registry.send(signal);
    registry.sendMarker();
    ASSERT_TRUE(processEventsUntil([&] { return isMarked; }));
    EXPECT_EQ(presses, 2);
}

} // namespace

namespace {

class LinesLog : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.emplace_back(message);
    }
    std::vector<std::string> lines() {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace

// A registry that turns Leafshade away: no service when the action cannot be
// registered, a failed chord when its keys cannot be set, and the log says
// what the registry answered either way.
TEST_F(KGlobalAccelHotKeyServiceTests, ARefusalIsLoggedWithTheRegistrysWords) {
    ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon did not start";
    HotKeyChord const chord{.keysym = Keysym::letterP, .modifiers = KeyModifier::control | KeyModifier::alt};
    struct Case {
        const char* refused;
        bool hasService;
        std::string logged;
    };
    for (auto const& c :
         {Case{"doRegister", false, "KDE's global shortcut service refused Leafshade's action: not for you"},
          Case{"setShortcutKeys", true,
               "KDE's global shortcut service did not set the keys (setShortcutKeys): not for you"}}) {
        SCOPED_TRACE(c.refused);
        auto log = std::make_shared<LinesLog>();
        AppLog::setSink(log);
        RegistryThread registry(bus->address(), true, QString::fromLatin1(c.refused));
        auto service = KGlobalAccelHotKeyService::connectToSession();
        EXPECT_EQ(service != nullptr, c.hasService);
        if (service) {
            EXPECT_EQ(service->registerHotKey(chord).status, 2);
        }
        AppLog::setSink(nullptr);
        EXPECT_EQ(log->lines(), std::vector<std::string>{c.logged});
    }
}
