/*
 * Connects to logind's PrepareForSleep signal on the given bus and runs a callback for those that
 * announce a resume. The constructor makes its one attempt to subscribe; if that fails, it reports
 * the cause and the object lives on with isListening() false. Otherwise Qt passes each signal to
 * prepareForSleep(), which filters it.
 */
#include "Logind/LogindResumeWatcher.h"

#include "EventLoop/SourceFailure.h"
#include "Support/AppLog.h"

#include <QtDBus/QDBusError>
#include <string>

namespace leafshade {

LogindResumeWatcher::LogindResumeWatcher(QDBusConnection bus, std::function<void()> onResume, QObject* parent)
    : QObject(parent)
    , m_onResume(std::move(onResume)) {
    constexpr char const* feature = "Resume from suspend will not be noticed";
    if (!bus.isConnected()) {
        // The error text may be empty; the parentheses are then dropped, leaving just "no system
        // bus".
        auto const cause = bus.lastError().message().toStdString();
        reportFailedSource(feature,
                           Error::withMessage("no system bus" + (cause.empty() ? "" : " (" + cause + ")")));
        return;
    }
    // SLOT() is text matched at run time, so renaming prepareForSleep or changing its bool
    // parameter still compiles here.
    m_isListening =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    if (!m_isListening) {
        auto const cause = bus.lastError().message().toStdString();
        reportFailedSource(feature, Error::withMessage("cannot listen to logind" +
                                                       (cause.empty() ? "" : " (" + cause + ")")));
    }
}

// The parent owns the returned watcher; with a null parent, the caller must delete it.
LogindResumeWatcher* LogindResumeWatcher::forSystemBus(std::function<void()> onResume, QObject* parent) {
    return new LogindResumeWatcher(QDBusConnection::systemBus(), std::move(onResume), parent);
}

void LogindResumeWatcher::prepareForSleep(bool isGoingToSleep) {
    // The same signal announces the suspend (true) and the resume (false).
    if (!isGoingToSleep && m_onResume)
        m_onResume();
}

} // namespace leafshade
