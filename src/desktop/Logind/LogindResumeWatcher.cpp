/*
 * Listens on the given bus for logind's PrepareForSleep signal and calls onResume when it
 * announces the end of a sleep. Without a bus or a subscription the object still exists but stays
 * silent, and the reason is logged.
 */
#include "Logind/LogindResumeWatcher.h"

#include "Support/AppLog.h"

#include <QtDBus/QDBusError>
#include <string>

namespace leafshade {

LogindResumeWatcher::LogindResumeWatcher(QDBusConnection bus, std::function<void()> onResume, QObject* parent)
    : QObject(parent)
    , m_onResume(std::move(onResume)) {
    if (!bus.isConnected()) {
        AppLog::lifecycle().info("No system bus; resume from suspend will not be noticed (" +
                                 bus.lastError().message().toStdString() + ")");
        return;
    }
    // Qt finds the slot by this text at run time, so it must match the declared name and the
    // signal's one bool argument.
    m_isListening =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    if (!m_isListening)
        AppLog::lifecycle().info("Cannot listen to logind; resume from suspend will not be noticed");
}

// `parent` deletes the watcher; with a null parent that falls to the caller.
LogindResumeWatcher* LogindResumeWatcher::forSystemBus(std::function<void()> onResume, QObject* parent) {
    return new LogindResumeWatcher(QDBusConnection::systemBus(), std::move(onResume), parent);
}

void LogindResumeWatcher::prepareForSleep(bool isGoingToSleep) {
    // The same signal announces the suspend (true) and the resume (false).
    if (!isGoingToSleep && m_onResume)
        m_onResume();
}

} // namespace leafshade
