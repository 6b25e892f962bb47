#pragma once

#include "Platform/OverlayPlatform.h"
#include "State/ServiceReason.h"
#include "Support/Subscription.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// A running application as the window system sees it.
struct RunningApplication {
    // Its desktop-file ID without ".desktop"; empty when the application
    // could not be matched to an installed entry.
    std::optional<std::string> desktopEntryId;

    bool operator==(const RunningApplication&) const = default;
};

// The window in front fills its screen (a film, a game).
struct FullScreenWindow {
    // The screens it fills, by Screen::name, where the window system names
    // them.
    std::vector<std::string> screenNames;
    // Its area in device pixels, where the window system gives that instead.
    // With neither, it is taken to fill every screen.
    std::optional<ScreenRect> pixelFrame;

    bool operator==(const FullScreenWindow&) const = default;
};

// The window system's view of which application the user works in. Handlers
// run on the main thread and never inside the subscribe call.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application whose window has the focus, if any window has it.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // An application became frontmost. The notice carries it, or nothing
    // when the window system could not say which application it is.
    virtual Subscription
    onDidActivateApplication(std::function<void(const std::optional<RunningApplication>&)> handler) = 0;

    // An application went away (its frontmost window closed). Says nothing
    // about what is frontmost now: ask frontmostApplication().
    virtual Subscription onDidTerminateApplication(std::function<void()> handler) = 0;

    // Why the workspace cannot tell which application is in front right
    // now, in words for the user; none while it can. While it cannot,
    // frontmostApplication() is empty, which then means "unknown", not
    // "nothing in front".
    virtual std::optional<ServiceReason> unavailableReason() const { return std::nullopt; }
    // Fires when unavailableReason() changes; never inside the subscribe call.
    virtual Subscription onAvailabilityChange(std::function<void()>) { return {}; }

    // The window with the focus, while it is full screen; none otherwise,
    // and always none where the window system does not tell.
    virtual std::optional<FullScreenWindow> frontmostFullScreenWindow() const { return std::nullopt; }
    // Fires when frontmostFullScreenWindow() may have changed; never inside
    // the subscribe call.
    virtual Subscription onFullScreenChange(std::function<void()>) { return {}; }
    // Whether this window system tells full-screen windows at all, and why
    // not, in words for the user, where it does not.
    virtual std::optional<ServiceReason> fullScreenUnavailableReason() const {
        return ServiceReason{ServiceReason::Cause::fullScreenNotReported,
                             {words("this desktop does not tell when a window is full screen")}};
    }
};

} // namespace leafshade
