#pragma once

#include "Platform/Workspace.h"
#include "State/AppState.h"

#include <memory>
#include <vector>

namespace leafshade {

// Tells the state which application is frontmost, so that its exclusion gate
// (AppState::isExcludedAppActive) is true exactly while an excluded
// application is frontmost. Whether an application is excluded is the
// state's decision; this only reports. It reports the full-screen window in
// front the same way, for the state's full-screen gate.
//
// Main thread only. The controller holds the state weakly; its workspace
// handlers hold the controller weakly and do nothing once either is gone.
class ExclusionController : public std::enable_shared_from_this<ExclusionController> {
public:
    // Subscribes to the workspace and reports the current frontmost
    // application before returning, so the gate is right from the start.
    static std::shared_ptr<ExclusionController> create(std::weak_ptr<AppState>, Workspace&);

    ExclusionController(const ExclusionController&) = delete;
    ExclusionController& operator=(const ExclusionController&) = delete;

private:
    ExclusionController(std::weak_ptr<AppState>, Workspace&);
    void start();
    void report(std::optional<std::string> identifier);
    void reportFrontmost();
    void reportFullScreen();

    Workspace& m_workspace;
    std::weak_ptr<AppState> m_appState;
    std::vector<Subscription> m_observations;
};

} // namespace leafshade
