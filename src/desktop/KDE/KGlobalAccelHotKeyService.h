#pragma once

#include "Automation/KeyRepeatFilter.h"
#include "Platform/HotKeyService.h"
#include "Support/ErrorOr.h"
#include "Support/Lifetime.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <map>
#include <memory>

namespace leafshade {

// Global shortcuts on KDE Plasma through KGlobalAccel, the desktop's own
// shortcut registry on the session bus (KWin owns it on Wayland and grabs
// the keys there). Leafshade is one component with one action; a chord is
// that action's shortcut, and KWin tells the component when it is pressed.
// The chord shows in System Settings under the component, as any KDE
// program's does.
class KGlobalAccelHotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT
public:
    // For a session bus where KGlobalAccel runs beside KWin. Null when the
    // registry refuses Leafshade's component.
    static std::unique_ptr<KGlobalAccelHotKeyService> connectToSession();
    ~KGlobalAccelHotKeyService() override;

    // Status: 1 when KGlobalAccel gave the chord to another component (it
    // answers with the keys it assigned, leaving out a taken one), 2 when
    // it did not answer.
    Registration registerHotKey(const HotKeyChord& chord) override;
    void unregisterHotKey(Handle handle) override;
    Subscription installPressHandler(std::function<void()> handler) override;
    std::string_view statusKind() const override { return "KDE global shortcuts error"; }

    // The key code KGlobalAccel stores for a chord: Qt's key with its
    // modifier bits.
    static int qtKeyCode(const HotKeyChord& chord);

private:
    KGlobalAccelHotKeyService() = default;
    // Makes Leafshade's action known and listens for its presses.
    ErrorOr<void> registerComponent();
    // Sets the action's keys; answers the keys KGlobalAccel assigned.
    // Through setShortcutKeys, which takes key sequences; through the older
    // setShortcut, with bare key codes, where KGlobalAccel lacks that.
    ErrorOr<QList<int>> setKeys(const QList<int>& keys);

private Q_SLOTS:
    void handlePressed(const QString& component, const QString& action, qlonglong timestamp);
    void handleReleased(const QString& component, const QString& action, qlonglong timestamp);

private:
    Handle m_nextHandle = 1;
    bool m_hasShortcutKeys = true;
    std::map<Handle, int> m_registered;
    std::shared_ptr<std::function<void()>> m_pressHandler;
    // KWin repeats a held chord as further presses and tells when it is let
    // go.
    KeyRepeatFilter m_repeats;
    Lifetime m_lifetime;
};

} // namespace leafshade
