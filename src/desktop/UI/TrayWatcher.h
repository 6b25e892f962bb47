#pragma once

#include "Platform/SystemTrayPresence.h"
#include "Support/Signal.h"

#include <QObject>

class QDBusServiceWatcher;

namespace leafshade {

// Tells when the desktop has a status area to put an item in: a
// StatusNotifierItem host (its watcher on the session bus says one is
// registered) or the window system's own tray (XEmbed on X11).
//
// The toolkit decides once, at the first tray query or the first item it
// makes, which of the two to use, and never asks again. The item therefore
// must not be made before one of them is there; at login the program often
// starts before the desktop's panel does.
class TrayWatcher final : public QObject {
    Q_OBJECT
public:
    // `systemTray` is null where the window system has no tray of its own.
    explicit TrayWatcher(SystemTrayPresence* systemTray);
    ~TrayWatcher() override;

    bool isTrayAvailable() const {
        return m_hasStatusNotifierHost || (m_systemTray && m_systemTray->hasTray());
    }
    // Fires each time isTrayAvailable() turns true.
    Subscription onTrayAppeared(std::function<void()> handler) const {
        return m_appeared.connect(std::move(handler));
    }

private Q_SLOTS:
    void statusNotifierHostRegistered();

private:
    void askWatcherForHost();
    void update();

    SystemTrayPresence* m_systemTray;
    Subscription m_systemTrayObservation;
    QDBusServiceWatcher* m_serviceWatcher{};
    bool m_hasStatusNotifierHost{false};
    bool m_wasAvailable{false};
    Signal<> m_appeared;
};

} // namespace leafshade
