#pragma once

#include "UI/PanelWidget.h"
#include "UI/StatusArea.h"

#include <functional>

namespace leafshade {

class AppCore;
class DisplayBackend;
class PreferencesStore;

// What the panel is told of the program around it, each made here so the
// composition root only hands them over.

// What the back end lets Leafshade do beyond the overlay, as the panel
// tells it; asked again whenever a service comes or goes.
void describeAbilities(const AppCore& core, PanelContext& panel);

// The login entry of the user running Leafshade.
StartAtLoginSwitch startAtLoginForCurrentUser();

// Everything the status area is given, from the core and the back end;
// `overlayHost` is the one the core was given, which the desktop tests'
// builds wrap.
StatusAreaContext statusAreaContext(AppCore& core, DisplayBackend& backend, OverlayHost& overlayHost,
                                    const ApplicationCatalog& applications, PreferencesStore& preferences,
                                    StartKind start, std::function<void()> quit);

// A start at login, a new user's first start, or any other. A user is new
// until the first panel has been shown to them, or for as long as the store
// holds none of the settings (a file of an older Leafshade, which wrote the
// file only once a setting changed, holds at least one of them).
StartKind startKindOf(bool isLoginStart, const PreferencesStore& preferences);

// Records that a new user's first panel has been shown, so that it is never
// opened by itself again.
void markFirstPanelShown(PreferencesStore& preferences);

} // namespace leafshade
