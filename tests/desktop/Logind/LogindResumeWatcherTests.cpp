// The resume watcher against a real, private D-Bus daemon that stands in for
// the system bus, with a peer that owns logind's name and signals like it.
#include "Logind/LogindResumeWatcher.h"
#include "Support/AppLog.h"
#include "Support/LogSink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace leafshade;

namespace {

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
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        m_daemon.kill();
        m_daemon.waitForFinished(30'000);
    }
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

void sendPrepareForSleep(QDBusConnection& bus, bool isGoingToSleep) {
    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"));
    signal << isGoingToSleep;
    bus.send(signal);
}

template<typename Predicate> bool processEventsUntil(Predicate done) {
    QDeadlineTimer deadline(30'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 200);
    return done();
}

// Keeps the error lines of the log.
class ErrorLines : public LogSink {
public:
    void write(LogLevel level, std::string_view, std::string_view, std::string_view message) override {
        std::scoped_lock lock(mutex);
        if (level == LogLevel::Error)
            lines.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

} // namespace

TEST(LogindResumeWatcherTests, ReportsResumeButNotSuspend) {
    int argc = 1;
    char name[] = "leafshade_logind_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    auto logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    int resumes = 0;
    LogindResumeWatcher watcher(QDBusConnection::connectToBus(bus.address(), QStringLiteral("watcher")),
                                [&] { ++resumes; });
    ASSERT_TRUE(watcher.isListening());

    // Going to sleep is not a resume. A call to the watcher's connection
    // after the signal comes back only once the signal has arrived (the bus
    // keeps one sender's messages in order).
    sendPrepareForSleep(logind, true);
    auto ping = QDBusMessage::createMethodCall(
        QDBusConnection(QStringLiteral("watcher")).baseService(), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    ASSERT_EQ(logind.call(ping, QDBus::Block, 30'000).type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(resumes, 0);

    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(processEventsUntil([&] { return resumes > 0; }));
    EXPECT_EQ(resumes, 1);
}

// Without a bus it listens to nothing and says so in the log, once and as
// the event sources' failures read.
TEST(LogindResumeWatcherTests, WithoutABusItListensToNothingAndSaysSoOnce) {
    int argc = 1;
    char name[] = "leafshade_logind_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    auto log = std::make_shared<ErrorLines>();
    AppLog::setSink(log);
    int resumes = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        LogindResumeWatcher watcher(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/leafshade-bus"),
                                          QStringLiteral("none")),
            [&] { ++resumes; });
        EXPECT_FALSE(watcher.isListening());
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
    AppLog::setSink(nullptr);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_TRUE(log->lines[0].starts_with("Resume from suspend will not be noticed: no system bus"))
        << log->lines[0];
    EXPECT_EQ(resumes, 0);
}
