#include "Automation/HotKeyController.h"

namespace leafshade {

std::shared_ptr<HotKeyController> HotKeyController::create(std::weak_ptr<AppState> appState,
                                                           HotKeyService& service, MainQueue& mainQueue) {
    std::shared_ptr<HotKeyController> controller(
        new HotKeyController(std::move(appState), service, mainQueue));
    // The handler and the subscription need weak references to the finished
    // shared object.
    controller->start();
    return controller;
}

HotKeyController::HotKeyController(std::weak_ptr<AppState> appState, HotKeyService& service,
                                   MainQueue& mainQueue)
    : m_appState(std::move(appState))
    , m_service(service)
    , m_mainQueue(mainQueue)
    , m_currentBinding(HotKeyBinding::controlOptionP) {
    if (auto state = m_appState.lock())
        m_currentBinding = *state->hotKeyBinding();
}

HotKeyController::~HotKeyController() {
    if (auto handle = std::exchange(m_hotKey, std::nullopt))
        m_service.unregisterHotKey(*handle);
    m_eventHandler.cancel();
    m_requestObservation.cancel();
    m_registrationChanges.cancel();
}

void HotKeyController::request(AppState& state, HotKeyBinding binding) {
    state.hotKeyError().set(std::nullopt);
    state.requestedHotKeyBinding().set(binding);
}

void HotKeyController::start() {
    installEventHandler();
    auto state = m_appState.lock();
    if (!state)
        return;
    std::weak_ptr<HotKeyController> weakSelf = weak_from_this();
    // The empty value delivered at once, and the ones this controller assigns
    // while answering, are not requests.
    m_requestObservation =
        state->requestedHotKeyBinding().subscribe([weakSelf](const std::optional<HotKeyBinding>& requested) {
            if (!requested)
                return;
            if (auto self = weakSelf.lock())
                self->attemptUpdate(*requested);
        });
    m_registrationChanges =
        m_service.onRegistrationChange([weakSelf](HotKeyService::Handle handle, int64_t status) {
            if (auto self = weakSelf.lock())
                self->registrationChanged(handle, status);
        });
    if (auto message = registerBinding(m_currentBinding)) {
        // The stored choice stays as it is: the panel still shows it, with
        // the reason it is not in force.
        state->hotKeyError().set(std::move(message));
        state->requestedHotKeyBinding().set(std::nullopt);
    }
}

void HotKeyController::installEventHandler() {
    std::weak_ptr<HotKeyController> weakSelf = weak_from_this();
    m_eventHandler = m_service.installPressHandler([weakSelf] {
        if (auto self = weakSelf.lock())
            self->pressed();
    });
}

void HotKeyController::pressed() {
    // Toggle in a later turn of the main loop, never inside the window
    // system's event delivery. The task keeps the controller until it runs.
    m_mainQueue.post([self = shared_from_this()] {
        if (auto state = self->m_appState.lock())
            state->toggleOverlay();
    });
}

std::optional<std::string> HotKeyController::registerBinding(HotKeyBinding binding) {
    auto wanted = chord(binding);
    if (!wanted)
        return std::nullopt;
    auto registration = m_service.registerHotKey(*wanted);
    if (registration.status == 0) {
        m_hotKey = registration.handle;
        m_answer = registration.answer;
        return std::nullopt;
    }
    m_hotKey.reset();
    return failureMessage(binding, registration.status);
}

std::string HotKeyController::failureMessage(HotKeyBinding binding, int64_t status) const {
    auto const refused = chord(binding).value_or(HotKeyChord{});
    auto refusal = m_service.refusal(refused, status)
                       .value_or(HotKeyRefusal{.cause = HotKeyRefusal::Cause::mayBeTaken,
                                               .chord = refused,
                                               .status = status,
                                               .statusKind = std::string(m_service.statusKind())});
    return refusal.message();
}

// A chord lost after the fact is as much a failed registration as one
// refused at the start: the panel, the status and the command line say so
// until the service has it again.
void HotKeyController::registrationChanged(HotKeyService::Handle handle, int64_t status) {
    if (m_hotKey != handle)
        return;
    auto state = m_appState.lock();
    if (!state)
        return;
    if (auto previous = std::exchange(m_previousBinding, std::nullopt)) {
        changeAnswered(*previous, status);
        return;
    }
    if (status != 0) {
        m_isLossReported = true;
        state->hotKeyError().set(failureMessage(m_currentBinding, status));
    } else if (std::exchange(m_isLossReported, false)) {
        // Only the loss reported here is over: the answer to a refused
        // request stays until the next request, as a refusal at once does.
        state->hotKeyError().set(std::nullopt);
    }
}

void HotKeyController::changeAnswered(HotKeyBinding previous, int64_t status) {
    auto state = m_appState.lock();
    if (status == 0 || !state)
        return;
    // The refused chord was confirmed when it was asked for; the stored
    // choice goes back with the chord in force.
    auto message = failureMessage(m_currentBinding, status);
    if (auto handle = std::exchange(m_hotKey, std::nullopt))
        m_service.unregisterHotKey(*handle);
    (void)registerBinding(previous);
    m_currentBinding = previous;
    state->confirmHotKeyBinding(previous);
    state->hotKeyError().set(std::move(message));
}

void HotKeyController::attemptUpdate(HotKeyBinding binding) {
    auto const previous = m_currentBinding;
    m_previousBinding.reset();
    m_isLossReported = false;
    if (auto handle = std::exchange(m_hotKey, std::nullopt))
        m_service.unregisterHotKey(*handle);
    if (auto message = registerBinding(binding)) {
        // Only the requested chord's failure is reported, even when the
        // previous one cannot be had again either.
        (void)registerBinding(previous);
        if (auto state = m_appState.lock()) {
            state->hotKeyError().set(std::move(message));
            state->requestedHotKeyBinding().set(std::nullopt);
        }
        return;
    }
    m_currentBinding = binding;
    if (m_hotKey && m_answer == HotKeyService::Answer::later && previous != binding)
        m_previousBinding = previous;
    if (auto state = m_appState.lock())
        state->confirmHotKeyBinding(binding);
}

} // namespace leafshade
