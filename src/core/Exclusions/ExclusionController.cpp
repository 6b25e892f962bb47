/*
 * Forwards workspace events to the shared state as two separate facts: the desktop entry ID of the
 * frontmost application and the full-screen window in front. create() builds the object, then
 * start() subscribes and sends both facts once. Activation takes the ID from the event itself,
 * while termination asks the workspace again; the full-screen window is queried afresh each time.
 */
#include "Exclusions/ExclusionController.h"

namespace leafshade {

namespace {

// No application gives an empty identifier, which is still reported, so the state hears that
// nothing is frontmost.
std::optional<std::string> identifierOf(const std::optional<RunningApplication>& application) {
    if (!application)
        return std::nullopt;
    return application->desktopEntryId;
}

} // namespace

std::shared_ptr<ExclusionController> ExclusionController::create(std::weak_ptr<AppState> appState,
                                                                 Workspace& workspace) {
    // std::make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<ExclusionController> controller(new ExclusionController(std::move(appState), workspace));
    // The handlers need a weak reference to the finished shared object.
    controller->start();
    return controller;
}

ExclusionController::ExclusionController(std::weak_ptr<AppState> appState, Workspace& workspace)
    : m_workspace(workspace)
    , m_appState(std::move(appState)) {}

void ExclusionController::start() {
    std::weak_ptr<ExclusionController> weakSelf = weak_from_this();
    m_observations.push_back(m_workspace.onDidActivateApplication(
        [weakSelf](const std::optional<RunningApplication>& application) {
            if (auto self = weakSelf.lock()) {
                self->report(identifierOf(application));
                // Another application in front can mean another window in front, so the
                // full-screen fact is renewed too.
                self->reportFullScreen();
            }
        }));
    m_observations.push_back(m_workspace.onFullScreenChange([weakSelf] {
        if (auto self = weakSelf.lock())
            self->reportFullScreen();
    }));
    // The application that went away is not looked at: what matters is
    // what the workspace names as frontmost now.
    m_observations.push_back(m_workspace.onDidTerminateApplication([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->reportFrontmost();
            self->reportFullScreen();
        }
    }));
    reportFrontmost();
    reportFullScreen();
}

void ExclusionController::reportFullScreen() {
    if (auto state = m_appState.lock())
        state->setFullScreenWindowInFront(m_workspace.frontmostFullScreenWindow());
}

void ExclusionController::reportFrontmost() {
    // Spares the workspace query once the state is gone; report() still takes its own lock before
    // using it.
    if (m_appState.expired())
        return;
    report(identifierOf(m_workspace.frontmostApplication()));
}

void ExclusionController::report(std::optional<std::string> identifier) {
    if (auto state = m_appState.lock())
        state->setFrontmostDesktopEntryId(std::move(identifier));
}

} // namespace leafshade
