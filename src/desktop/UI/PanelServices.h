#pragma once

#include "UI/PanelWidget.h"
#include "UI/StatusArea.h"

#include <functional>

namespace leafshade {

class AppDelegate;
class DisplayBackend;

// What the panel is told of the program around it, each made here so the
// composition root only hands them over.

// What the back end lets Leafshade do beyond the overlay, as the panel
// tells it; asked again whenever a service comes or goes.
void describeAbilities(const AppDelegate& delegate, PanelContext& panel);

// The login entry of the user running Leafshade.
StartAtLoginSwitch startAtLoginForCurrentUser();

// Everything the status area is given, from the delegate and the back end;
// `overlayHost` is the one the delegate was given, which the desktop tests'
// builds wrap.
StatusAreaContext statusAreaContext(AppDelegate& delegate, DisplayBackend& backend, OverlayHost& overlayHost,
                                    const ApplicationCatalog& applications, StartKind start,
                                    std::function<void()> quit);

// A start at login, a new user's first start (no settings stored yet), or
// any other. Asked before the preferences store may write its file.
StartKind startKindOf(bool isLoginStart);

} // namespace leafshade
