#pragma once

#include "Platform/HotKeyService.h"
#include "Support/Signal.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace leafshade {

// Global shortcuts through the desktop portal's GlobalShortcuts interface
// (Hyprland, GNOME 48 and later, KDE Plasma): Leafshade's one shortcut,
// "toggle-overlay", lives in a portal session, and the desktop tells of
// each press. The desktop, not this program, decides which keys trigger
// it: the chosen chord is only the trigger Leafshade prefers, and the
// desktop may give other keys, at once or later in its settings. Every
// call is answered later, through the portal's Request objects, on the
// main loop like every other bus message.
class PortalHotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT
public:
    // Null when no portal on the session bus offers GlobalShortcuts (it
    // answers the version property with an error, or not at all in time),
    // and on a bus of no desktop session where no portal runs yet.
    static std::unique_ptr<PortalHotKeyService> connectToSession();
    ~PortalHotKeyService() override;

    // Answered later, but at once for the chord given up just before (a
    // refused change going back), whose session is still open. Status: the
    // portal's response to the request, 1 when the user cancelled, 2 when
    // the desktop refused or bound nothing or the call failed.
    Registration registerHotKey(const HotKeyChord& chord) override;
    void unregisterHotKey(Handle handle) override;
    Subscription installPressHandler(std::function<void()> handler) override;
    std::string_view statusKind() const override { return "portal response"; }
    std::optional<std::string> unavailableReason() const override;
    std::optional<std::string> assignedTrigger() const override;
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_availabilityChanged.connect(std::move(handler));
    }
    Subscription onRegistrationChange(std::function<void(Handle, int64_t)> handler) override {
        return m_registrationChanged.connect(std::move(handler));
    }

    // The trigger the portal is asked for: "CTRL+ALT+p".
    static QString preferredTrigger(const HotKeyChord& chord);

private:
    struct Session;
    PortalHotKeyService();
    void connectSignals();
    void startSession(Session&);
    // Stops listening for a request's answer and hands over what was to
    // receive it, if the request is still open.
    std::optional<std::function<void(uint, const QVariantMap&)>> takeRequest(const QString& path);
    void portalLost();
    // Calls `method` of the portal with a request handle for `token`, the
    // answer going to `answered` (a failed call answers 2).
    void request(const QString& method, QVariantList arguments, const QString& token,
                 std::function<void(uint, const QVariantMap&)> answered);
    void created(Handle, uint response, const QVariantMap& results);
    void listed(Handle, uint response, const QVariantMap& results);
    void bind(Handle);
    void bound(Handle, uint response, const QVariantMap& results);
    void grant(Session&, const QString& trigger);
    void refuse(Handle, int64_t status);
    void close(std::unique_ptr<Session>&);
    // The session in force or waiting for its verdict with this handle.
    Session* activeWith(Handle);
    QString nextToken();

private Q_SLOTS:
    void handleResponse(const QDBusMessage& message);
    void handleActivated(const QDBusMessage& message);
    void handleDeactivated(const QDBusMessage& message);
    void handleShortcutsChanged(const QDBusMessage& message);
    void handleSessionClosed(const QDBusMessage& message);

private:
    // The caller's part of the portal's object paths: the bus's unique name
    // without its colon, dots as underscores.
    QString m_senderPart;
    uint64_t m_nextToken = 1;
    Handle m_nextHandle = 1;
    std::unique_ptr<Session> m_active;
    // The session in force before the one being judged, kept so that its
    // chord works meanwhile and comes back at once if the new one is
    // refused; closed once the new one is granted or nothing replaces it.
    std::unique_ptr<Session> m_retiring;
    std::map<QString, std::function<void(uint, const QVariantMap&)>> m_pendingRequests;
    std::shared_ptr<std::function<void()>> m_pressHandler;
    bool m_isHeld = false;
    std::chrono::steady_clock::time_point m_lastPress;
    Signal<> m_availabilityChanged;
    Signal<Handle, int64_t> m_registrationChanged;
    std::shared_ptr<bool> m_isAlive = std::make_shared<bool>(true);
};

} // namespace leafshade
