/*
 * Collects what the core, the display back end and the preferences store know into the values that
 * the status area and the panel are built from. statusAreaContext() hands out callbacks rather
 * than answers, so the pause reason and the abilities are looked up when they are asked for; the
 * abilities callback runs describeAbilities() and adds the capture note. These callbacks capture
 * the core, the back end and the store by reference, so all three must outlive the returned
 * context. markFirstPanelShown() writes the flag that startKindOf() reads first when it tells a
 * new user from a returning one.
 */
#include "UI/PanelServices.h"

#include "App/AppCore.h"
#include "Autostart/Autostart.h"
#include "Display/DisplayBackend.h"
#include "State/AppState.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace leafshade {

void describeAbilities(const AppCore& core, PanelContext& panel) {
    // A reason without words gives no note, just like no reason at all, so the panel never
    // receives an empty text.
    auto note = [](const std::optional<ServiceReason>& reason) -> std::optional<std::string> {
        if (!reason || reason->words.empty())
            return std::nullopt;
        return reason->sentence();
    };
    panel.globalShortcut =
        core.hasGlobalShortcut() ? GlobalShortcutSupport::available : GlobalShortcutSupport::unavailable;
    panel.shortcutUnavailableNote = note(core.globalShortcutUnavailableReason());
    panel.assignedShortcut = core.globalShortcutAssignedTrigger();
    panel.frontmostApplication = core.followsFrontmostApplication()
                                     ? FrontmostApplicationSupport::followed
                                     : FrontmostApplicationSupport::notFollowed;
    auto const frontmostReason = core.frontmostApplicationUnavailableReason();
    panel.frontmostUnavailableNote = note(frontmostReason);
    if (auto reason = core.fullScreenUnavailableReason()) {
        // Both need the window list: said once, where it is said first.
        bool const sameAsAbove = frontmostReason && frontmostReason->cause == reason->cause &&
                                 frontmostReason->words == reason->words;
        panel.fullScreenUnavailableNote =
            sameAsAbove
                ? std::optional<std::string>("Needs the same list of windows as Excluded Applications.")
                : note(reason);
    }
}

StatusAreaContext statusAreaContext(AppCore& core, DisplayBackend& backend, OverlayHost& overlayHost,
                                    const ApplicationCatalog& applications, PreferencesStore& preferences,
                                    StartKind start, std::function<void()> quit) {
    return {.state = core.appState(),
            .pauseReason = [&core] { return core.overlayPauseReason(); },
            .overlayHost = overlayHost,
            .applications = &applications,
            .systemTray = backend.systemTray(),
            .start = start,
            .startAtLogin = startAtLoginForCurrentUser(),
            .shellItem = backend.shellStatusItem(),
            .abilities =
                [&core, &backend](PanelContext& panel) {
                    // Fills in only what the core knows; the capture note comes from the back end
                    // and is therefore added separately.
                    describeAbilities(core, panel);
                    panel.captureNote = backend.captureNote();
                },
            .onAbilitiesChange =
                [&core](std::function<void()> handler) {
                    return core.onServiceAvailabilityChange(std::move(handler));
                },
            .quit = std::move(quit),
            .firstPanelShown = [&preferences] { markFirstPanelShown(preferences); }};
}

StartAtLoginSwitch startAtLoginForCurrentUser() {
    // Both callbacks capture nothing and make their Autostart when called, so the switch depends
    // on no other object's lifetime and keeps no earlier answer.
    return {
        .isEnabled = [] { return Autostart::forCurrentUser().isEnabled(); },
        .setEnabled =
            [](bool enabled) {
                auto const autostart = Autostart::forCurrentUser();
                return enabled ? autostart.enable() : autostart.disable();
            },
    };
}

StartKind startKindOf(bool isLoginStart, const PreferencesStore& preferences) {
    // Comes before the look at the store: a new user's start at login counts as atLogin, and as
    // nothing is recorded here, a later start by hand can still be the first.
    if (isLoginStart)
        return StartKind::atLogin;
    // Only a stored boolean that is true settles it here; false or a value of another type falls
    // through to the settings below.
    if (auto const shown = preferences.object(PreferenceKey::firstPanelShown)) {
        if (auto const* value = std::get_if<bool>(&*shown); value && *value)
            return StartKind::again;
    }
    // Being stored is enough, whatever the value: a store holding only textureIntensity gives
    // again, one holding none of these keys gives first.
    for (auto key :
         {PreferenceKey::userEnabled, PreferenceKey::texturePresetID, PreferenceKey::textureIntensity,
          PreferenceKey::excludedApplications, PreferenceKey::hotKeyBinding, PreferenceKey::schedule}) {
        if (preferences.object(key))
            return StartKind::again;
    }
    return StartKind::first;
}

void markFirstPanelShown(PreferencesStore& preferences) {
    preferences.setBool(PreferenceKey::firstPanelShown, true);
}

} // namespace leafshade
