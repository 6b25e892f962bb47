#pragma once

#include "Automation/KeyRepeatFilter.h"
#include "Platform/HotKeyService.h"
#include "Support/Lifetime.h"
#include "Support/Signal.h"

#include <QDBusConnection>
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
// main loop like every other bus message. The service has a bus
// connection of its own: the portal knows a program by its connection, and
// the application ID Leafshade registers must come before any other portal
// call on it (the toolkit's own calls, for the desktop's colours, go
// through the shared one).
class PortalHotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT
public:
    // Null when no portal on the session bus offers GlobalShortcuts (it
    // answers the version property with an error). A portal that does not
    // answer in time (one the bus is still starting at login) is asked
    // again, later and later; meanwhile the service says it waits.
    static std::unique_ptr<PortalHotKeyService> connectToSession();
    ~PortalHotKeyService() override;

    // Answered later, but at once for the chord given up just before (a
    // refused change going back), whose session is still open. Status: the
    // portal's response to the request, 1 when the user declined or
    // cancelled, 2 when the desktop refused or bound nothing or the call
    // failed (refusalMessage() tells these apart).
    Registration registerHotKey(const HotKeyChord& chord) override;
    void unregisterHotKey(Handle handle) override;
    Subscription installPressHandler(std::function<void()> handler) override;
    std::string_view statusKind() const override { return "portal response"; }
    std::optional<std::string> refusalMessage(std::string_view chordTitle, int64_t status) const override;
    std::optional<ServiceReason> unavailableReason() const override;
    std::optional<std::string> assignedTrigger() const override;
    Subscription onAvailabilityChange(std::function<void()> handler) override {
        return m_availabilityChanged.connect(std::move(handler));
    }
    Subscription onRegistrationChange(std::function<void(Handle, int64_t)> handler) override {
        return m_registrationChanged.connect(std::move(handler));
    }

    // The trigger the portal is asked for: "CTRL+ALT+p".
    static QString preferredTrigger(const HotKeyChord& chord);
    // What to do where the desktop gives no shortcut: "bind `leafshade
    // toggle` to a key in the desktop's own settings, on sway with `bindsym
    // Ctrl+Alt+p exec leafshade toggle` in its configuration".
    static std::string desktopBindingAdvice(const HotKeyChord& chord);
    static std::vector<ServiceReason::Piece> bindingAdvice(const HotKeyChord& chord);

private:
    struct Session;
    // What the portal has said of itself so far.
    enum class PortalState {
        // GlobalShortcuts answered.
        ready,
        // Not answered in time yet; asked again after m_probeDelay.
        starting,
        // Asked again and again without an answer: waits for the portal to
        // take its name anew.
        unanswered,
        // Answered, without GlobalShortcuts.
        absent,
    };
    // Why the last refusal was made, for refusalMessage().
    enum class Refusal { usual, declined, cannotBind, noShortcuts, portalStopped, callFailed };
    explicit PortalHotKeyService(QDBusConnection bus);
    void connectSignals();
    // Registers the application ID (where the portal has the registry),
    // then asks for GlobalShortcuts' version; from a timer while starting.
    void probe();
    void probeAnswered(const QDBusMessage& reply);
    void probeAgainLater();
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
    void refuse(Handle, int64_t status, Refusal);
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
    QDBusConnection m_bus;
    // The caller's part of the portal's object paths: the bus's unique name
    // without its colon, dots as underscores.
    QString m_senderPart;
    PortalState m_portalState = PortalState::ready;
    // Some portal answered since the start: a chord not asked for yet waits
    // for one that stopped, not for one still starting.
    bool m_hasBeenReady = false;
    // The registry answered (either way), or the portal has none.
    bool m_isRegistryAnswered = false;
    // The portal took the application ID.
    bool m_isApplicationIDRegistered = false;
    // The registry refused the application ID: its message.
    QString m_registryError;
    std::chrono::milliseconds m_probeDelay{1000};
    // The portal answered that its back end cannot even make a session
    // (xdg-desktop-portal-kde outside Plasma): no chord is bound until
    // another portal runs.
    bool m_cannotBind = false;
    Refusal m_refusal = Refusal::usual;
    QString m_callError;
    // The chord last asked for, for advice while nothing is bound.
    std::optional<HotKeyChord> m_lastChord;
    uint64_t m_nextToken = 1;
    Handle m_nextHandle = 1;
    std::unique_ptr<Session> m_active;
    // The session in force before the one being judged, kept so that its
    // chord works meanwhile and comes back at once if the new one is
    // refused; closed once the new one is granted or nothing replaces it.
    std::unique_ptr<Session> m_retiring;
    // By the request path the token names; a portal that adds a suffix of
    // its own to it (a path still in use) answers on a path below it.
    std::map<QString, std::function<void(uint, const QVariantMap&)>> m_pendingRequests;
    // Answers on a path of ours that no request waits for yet: the portal
    // answered before its reply named the path (one that ignores tokens).
    std::map<QString, QDBusMessage> m_earlyResponses;
    std::shared_ptr<std::function<void()>> m_pressHandler;
    // The portal activates a held chord again and again, and tells when it
    // is let go.
    KeyRepeatFilter m_repeats;
    Signal<> m_availabilityChanged;
    Signal<Handle, int64_t> m_registrationChanged;
    Lifetime m_lifetime;
};

} // namespace leafshade
