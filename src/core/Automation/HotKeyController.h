#pragma once

#include "Platform/HotKeyService.h"
#include "Platform/MainQueue.h"
#include "State/AppState.h"

#include <memory>
#include <optional>
#include <string>

namespace leafshade {

// Keeps the chosen global shortcut registered and turns each press into
// AppState::toggleOverlay. It reads hotKeyBinding once at start, then answers
// every requestedHotKeyBinding with either confirmHotKeyBinding or a message
// in hotKeyError, registering the previous chord again when the new one
// cannot be had.
//
// Main thread only. The controller holds the state weakly.
class HotKeyController : public std::enable_shared_from_this<HotKeyController> {
public:
    // Installs the press handler, subscribes to requests, then registers the
    // stored chord; a failure is in hotKeyError when this returns.
    static std::shared_ptr<HotKeyController> create(std::weak_ptr<AppState>, HotKeyService&, MainQueue&);
    // Frees the chord and removes the press handler.
    ~HotKeyController();
    HotKeyController(const HotKeyController&) = delete;
    HotKeyController& operator=(const HotKeyController&) = delete;

    // The binding in force: the stored one at start, afterwards the last one
    // registered successfully.
    HotKeyBinding currentBinding() const { return m_currentBinding; }
    bool isRegistered() const { return m_hotKey.has_value(); }
    // Whether the last change waits for the service's verdict (the desktop
    // may be asking the user).
    bool isAwaitingVerdict() const { return m_previousBinding.has_value(); }

    // How the panel and the command line ask for a binding: the old message
    // goes first, so what hotKeyError holds afterwards is this request's answer.
    static void request(AppState&, HotKeyBinding);

private:
    HotKeyController(std::weak_ptr<AppState>, HotKeyService&, MainQueue&);
    void start();
    void installEventHandler();
    // A message for the user when the chord cannot be registered.
    std::optional<std::string> registerBinding(HotKeyBinding);
    // The verdict on a change the service answers later: a refusal puts the
    // previous binding back, as a refusal answered at once does.
    void changeAnswered(HotKeyBinding previous, int64_t status);
    void attemptUpdate(HotKeyBinding);
    void registrationChanged(HotKeyService::Handle, int64_t status);
    std::string failureMessage(HotKeyBinding, int64_t status) const;
    void pressed();

    std::weak_ptr<AppState> m_appState;
    HotKeyService& m_service;
    MainQueue& m_mainQueue;
    // Present exactly while a chord is registered.
    std::optional<HotKeyService::Handle> m_hotKey;
    Subscription m_eventHandler;
    Subscription m_requestObservation;
    Subscription m_registrationChanges;
    HotKeyBinding m_currentBinding;
    // Whether the service answers the registration in m_hotKey later.
    HotKeyService::Answer m_answer = HotKeyService::Answer::now;
    // While the service has not answered a change: the binding before it.
    std::optional<HotKeyBinding> m_previousBinding;
    // hotKeyError says the chord in force stopped working, until the
    // service has it again.
    bool m_isLossReported = false;
};

} // namespace leafshade
