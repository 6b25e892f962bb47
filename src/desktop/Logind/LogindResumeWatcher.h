#pragma once

#include <QObject>
#include <QtDBus/QDBusConnection>
#include <functional>

namespace leafshade {

// Tells when the machine has resumed from suspend, by listening for
// logind's PrepareForSleep(false) on the system bus. Without a system bus
// (containers, minimal sessions) it logs that once and stays silent: the
// schedule still follows its timer and the clock, only the extra
// re-evaluation on resume is lost.
class LogindResumeWatcher final : public QObject {
    Q_OBJECT

public:
    LogindResumeWatcher(QDBusConnection bus, std::function<void()> onResume, QObject* parent = nullptr);

    // Watches the real system bus.
    static LogindResumeWatcher* forSystemBus(std::function<void()> onResume, QObject* parent = nullptr);

    bool isListening() const { return m_isListening; }

private slots:
    void prepareForSleep(bool isGoingToSleep);

private:
    std::function<void()> m_onResume;
    bool m_isListening = false;
};

} // namespace leafshade
