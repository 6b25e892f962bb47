/*
 * Holds the user's overlay settings and the conditions that pause the overlay, and combines them
 * into one answer: should it show. Construction reads the saved settings from the preferences
 * store, with a fallback for each that is missing or unreadable, and ties the observable members
 * to one shared change signal. Setters change the member first and then write the store. Facts
 * reported from outside (application in front, full-screen window, connected monitors) are kept as
 * given, and the update functions derive the visible state from them. A change to either a fact or
 * the setting it is weighed against must therefore be followed by the matching update function.
 */
#include "State/AppState.h"

#include "State/SettingsCodec.h"
#include "Support/AppLog.h"
#include "Support/DisplayNameCollator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace leafshade {

namespace {

// A missing ID and one that matches no preset both end at the first preset, so allCases() must not
// be empty.
TexturePreset loadPreset(const PreferencesStore& defaults) {
    if (auto id = defaults.string(PreferenceKey::texturePresetID)) {
        if (auto preset = TexturePreset::fromRawValue(*id))
            return *preset;
    }
    return TexturePreset::allCases().front();
}

// The preset's own intensity counts only when no stored value can be decoded. The result is
// clamped whichever source it came from, so an out-of-range number in the store never reaches the
// configuration.
float loadIntensity(const PreferencesStore& defaults, const TexturePreset& preset) {
    float intensity = preset.configuration.intensity;
    if (auto value = defaults.object(PreferenceKey::textureIntensity)) {
        if (auto stored = SettingsCodec::decodeIntensity(*value))
            intensity = *stored;
    }
    return AppState::clampIntensity(intensity);
}

// Off unless a real Boolean is stored: a number or text under the key also reads as off.
bool loadUserEnabled(const PreferencesStore& defaults) {
    if (auto value = defaults.object(PreferenceKey::userEnabled)) {
        if (auto const* flag = std::get_if<bool>(&*value))
            return *flag;
    }
    return false;
}

// Off unless the user chose it; a value of another kind is as good as none.
bool loadPausesForFullScreen(const PreferencesStore& defaults) {
    if (auto value = defaults.object(PreferenceKey::pauseForFullScreen)) {
        if (auto const* flag = std::get_if<bool>(&*value))
            return *flag;
        // Reached only when a value exists but is not a Boolean; a key that was never set stays
        // silent.
        AppLog::lifecycle().error("The stored choice to pause for full-screen windows could not be read; "
                                  "the overlay stays above them");
    }
    return false;
}

HotKeyBinding loadHotKeyBinding(const PreferencesStore& defaults) {
    if (auto text = defaults.string(PreferenceKey::hotKeyBinding)) {
        auto const chord = defaults.string(PreferenceKey::hotKeyChord);
        // The chord goes along as optional, because only a custom binding needs one. The view
        // points into the local chord string, which outlives the call.
        if (auto binding = hotKeyBindingFromStored(*text, chord ? std::optional<std::string_view>(*chord)
                                                                : std::nullopt))
            return *binding;
        // Only a custom binding that fails is logged, since there a shortcut the user made is
        // lost. Other unknown text falls back to the default without a message.
        if (*text == customHotKeyStoredValue)
            AppLog::lifecycle().error("The stored shortcut of the user's own could not be read; the "
                                      "shortcut is Ctrl+Alt+P");
    }
    return HotKeyBinding::controlOptionP;
}

} // namespace

// The configuration's initializer reads m_selectedPreset, so that member must be declared before
// m_configuration: members initialize in declaration order, whatever the order here. The pause
// conditions start as "no excluded app, schedule active, no full-screen hold", so until something
// is reported visibility depends on the user's switch alone.
AppState::AppState(PreferencesStore& defaults)
    : m_defaults(defaults)
    , m_userEnabled(loadUserEnabled(defaults), m_changeSignal)
    , m_selectedPreset(loadPreset(defaults), m_changeSignal)
    , m_configuration(
          TextureConfiguration{
              .intensity = loadIntensity(defaults, *m_selectedPreset),
              .renderingInputs = m_selectedPreset->configuration.renderingInputs,
          },
          m_changeSignal)
    , m_excludedApplications(decodeExclusions(defaults), m_changeSignal)
    , m_isExcludedAppActive(false, m_changeSignal)
    , m_hotKeyBinding(loadHotKeyBinding(defaults), m_changeSignal)
    , m_hotKeyError(std::nullopt, m_changeSignal)
    , m_requestedHotKeyBinding(std::nullopt, m_changeSignal)
    , m_scheduleConfiguration(decodeSchedule(defaults), m_changeSignal)
    , m_isScheduleActive(true, m_changeSignal)
    , m_pausesForFullScreen(loadPausesForFullScreen(defaults), m_changeSignal)
    , m_fullScreenHold(std::nullopt, m_changeSignal)
    , m_disabledDisplays(decodeDisabledDisplays(defaults), m_changeSignal)
    , m_connectedDisplays({}, m_changeSignal) {}

float AppState::clampIntensity(float value) {
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // becomes 0. With a plain "value <= 0" NaN would get past this check. For example, -0.2 and
    // NaN both give 0.
    if (!(value > 0.0f))
        return 0.0f;
    return std::min(value, maximumIntensity);
}

int64_t AppState::clampMinutes(int64_t minutes) {
    return std::clamp<int64_t>(minutes, 0, lastMinuteOfDay);
}

// The hold is an optional, so the last term asks whether one exists, not what it contains: a
// full-screen window with no screen names and no frame still hides the overlay.
bool AppState::effectiveVisible() const {
    return *m_userEnabled && !*m_isExcludedAppActive && *m_isScheduleActive && !*m_fullScreenHold;
}

// Several pauses can apply at once, and the order of the tests picks the one to name: excluded
// app, then schedule, then full-screen window. With the switch off no pause is mentioned, only
// "Disabled".
std::string AppState::statusText() const {
    if (*m_userEnabled && *m_isExcludedAppActive)
        return "Paused for excluded app";
    if (*m_userEnabled && !*m_isScheduleActive)
        return "Paused by schedule";
    if (*m_userEnabled && *m_fullScreenHold)
        return "Paused while a full-screen window is in front";
    if (*m_userEnabled)
        return "Enabled";
    return "Disabled";
}

void AppState::toggleOverlay() {
    m_userEnabled.set(!*m_userEnabled);
    m_defaults.setBool(PreferenceKey::userEnabled, *m_userEnabled);
}

void AppState::setUserEnabled(bool enabled) {
    // An unchanged value returns early, so it causes neither a set() nor a store write.
    if (*m_userEnabled == enabled)
        return;
    m_userEnabled.set(enabled);
    m_defaults.setBool(PreferenceKey::userEnabled, *m_userEnabled);
}

void AppState::setIntensity(float value) {
    float const clamped = clampIntensity(value);
    m_configuration.set({.intensity = clamped, .renderingInputs = m_configuration->renderingInputs});
    m_defaults.setFloat(PreferenceKey::textureIntensity, m_configuration->intensity);
}

// Switching presets changes the texture but keeps the intensity the user has now; the preset's own
// intensity is not applied. At 0.3, choosing a preset that suggests 0.5 leaves 0.3, in memory and
// in the store.
void AppState::selectPreset(const TexturePreset& preset) {
    float const remembered = m_configuration->intensity;
    m_selectedPreset.set(preset);
    m_configuration.set({
        .intensity = clampIntensity(remembered),
        .renderingInputs = preset.configuration.renderingInputs,
    });
    m_defaults.setString(PreferenceKey::texturePresetID, preset.id);
    m_defaults.setFloat(PreferenceKey::textureIntensity, remembered);
}

std::string describe(AddRefusal refusal) {
    switch (refusal) {
    case AddRefusal::listFull:
        return "the list is full; remove an entry first";
    case AddRefusal::entryTooLong:
        return "the entry is too long (names and IDs of at most " +
               std::to_string(AppState::maximumNameLength) + " bytes, locations of at most " +
               std::to_string(AppState::maximumLocationLength) + ")";
    }
    return {};
}

std::optional<AddRefusal> AppState::addExcludedApplication(const ExcludedApplication& application) {
    // An entry without an ID could never match an application in front. It is ignored, and the
    // caller gets the same empty result as for a success.
    if (application.desktopEntryId.empty())
        return std::nullopt;
    if (application.desktopEntryId.size() > maximumNameLength ||
        application.displayName.size() > maximumNameLength ||
        (application.location && application.location->size() > maximumLocationLength))
        return AddRefusal::entryTooLong;
    auto const& current = *m_excludedApplications;
    bool const isListed = std::ranges::any_of(current, [&](const ExcludedApplication& entry) {
        return entry.desktopEntryId == application.desktopEntryId;
    });
    // The count limit applies to new IDs only. Adding a listed application again replaces its
    // entry, so that still works when the list is full.
    if (!isListed && current.size() >= maximumExcludedApplications)
        return AddRefusal::listFull;
    // Names that must be escaped take more room when stored than their
    // length says; the stored list must stay within what is read back.
    auto candidate = current;
    // The trial list mirrors the replacement made below, old entry out and new one in, so the size
    // measured is that of the list about to be stored. Nothing observable has changed yet if it is
    // refused.
    std::erase_if(candidate, [&](const ExcludedApplication& entry) {
        return entry.desktopEntryId == application.desktopEntryId;
    });
    candidate.push_back(application);
    auto data = SettingsCodec::encodeExclusions(candidate);
    if (data && data->size() > SettingsCodec::maximumDocumentSize)
        return AddRefusal::listFull;
    m_excludedApplications.mutate([&](auto& list) {
        std::erase_if(list, [&](const ExcludedApplication& entry) {
            return entry.desktopEntryId == application.desktopEntryId;
        });
    });
    m_excludedApplications.mutate([&](auto& list) { list.push_back(application); });
    m_excludedApplications.mutate([](auto& list) {
        DisplayNameCollator const collator;
        // A stable sort keeps entries with equal names in their earlier order, so the one just
        // appended comes after its namesakes.
        std::ranges::stable_sort(list,
                                 [&](const ExcludedApplication& left, const ExcludedApplication& right) {
                                     return collator.less(left.displayName, right.displayName);
                                 });
    });
    persistExclusions();
    // The application just added may be the one in front, which must pause the overlay now and not
    // at the next focus change.
    updateExclusionState();
    return std::nullopt;
}

void AppState::removeExcludedApplication(std::string_view desktopEntryId) {
    m_excludedApplications.mutate([&](auto& list) {
        std::erase_if(
            list, [&](const ExcludedApplication& entry) { return entry.desktopEntryId == desktopEntryId; });
    });
    persistExclusions();
    updateExclusionState();
}

// No identifier means that no application in front is known, which counts as not excluded.
void AppState::setFrontmostDesktopEntryId(std::optional<std::string> identifier) {
    m_frontmostDesktopEntryId = std::move(identifier);
    updateExclusionState();
}

void AppState::setPausesForFullScreen(bool pauses) {
    if (*m_pausesForFullScreen == pauses)
        return;
    m_pausesForFullScreen.set(pauses);
    m_defaults.setBool(PreferenceKey::pauseForFullScreen, pauses);
    // The window in front is remembered even while this choice is off, so switching it on takes
    // effect at once, without waiting for a new report.
    updateFullScreenHold();
}

void AppState::setFullScreenWindowInFront(std::optional<FullScreenWindow> window) {
    m_fullScreenWindowInFront = std::move(window);
    updateFullScreenHold();
}

void AppState::updateFullScreenHold() {
    // This copies the remembered window, so moving the hold into the member below leaves the
    // original intact for the next change of the setting.
    auto hold = *m_pausesForFullScreen ? m_fullScreenWindowInFront : std::nullopt;
    // Focus changes report the same window again and again.
    if (hold != *m_fullScreenHold)
        m_fullScreenHold.set(std::move(hold));
}

void AppState::updateExclusionState() {
    bool isActive = false;
    if (m_frontmostDesktopEntryId) {
        isActive = std::ranges::any_of(*m_excludedApplications, [&](const ExcludedApplication& entry) {
            return entry.desktopEntryId == *m_frontmostDesktopEntryId;
        });
    }
    m_isExcludedAppActive.set(isActive);
}

// Makes a binding the one in force: the earlier error and the pending request are cleared along
// with it, and only then is it saved. A binding that is not custom leaves any stored chord
// untouched.
void AppState::confirmHotKeyBinding(HotKeyBinding binding) {
    m_hotKeyBinding.set(binding);
    m_hotKeyError.set(std::nullopt);
    m_requestedHotKeyBinding.set(std::nullopt);
    // The chord first: "custom" never meets the chord before it.
    if (auto const custom = binding.chord(); binding.isCustom())
        m_defaults.setString(PreferenceKey::hotKeyChord, chordKeys(*custom));
    m_defaults.setString(PreferenceKey::hotKeyBinding, storedValue(binding));
}

std::optional<AddRefusal> AppState::addScheduleInterval(int64_t startMinutes, int64_t endMinutes) {
    if (m_scheduleConfiguration->intervals.size() >= maximumScheduleIntervals)
        return AddRefusal::listFull;
    // Each end is clamped by itself, so -5 becomes 0, and the two are not compared: a start later
    // than the end is kept as given. The fresh ID lets two ranges with the same times be removed
    // separately.
    ScheduleInterval interval{
        .id = Uuid::random(),
        .startMinutes = clampMinutes(startMinutes),
        .endMinutes = clampMinutes(endMinutes),
    };
    m_scheduleConfiguration.mutate([&](auto& schedule) { schedule.intervals.push_back(interval); });
    persistSchedule();
    return std::nullopt;
}

// Only the switch changes; the time ranges stay, ready for when it is turned on again.
void AppState::setScheduleEnabled(bool enabled) {
    m_scheduleConfiguration.mutate([&](auto& schedule) { schedule.isEnabled = enabled; });
    persistSchedule();
}

void AppState::removeScheduleInterval(const Uuid& id) {
    m_scheduleConfiguration.mutate([&](auto& schedule) {
        std::erase_if(schedule.intervals,
                      [&](const ScheduleInterval& interval) { return interval.id == id; });
    });
    persistSchedule();
}

// If the list cannot be encoded, nothing is written and the previously stored value remains.
void AppState::persistExclusions() {
    if (auto data = SettingsCodec::encodeExclusions(*m_excludedApplications))
        m_defaults.setData(PreferenceKey::excludedApplications, *data);
}

void AppState::persistSchedule() {
    if (auto data = SettingsCodec::encodeSchedule(*m_scheduleConfiguration))
        m_defaults.setData(PreferenceKey::schedule, *data);
}

std::vector<ExcludedApplication> AppState::decodeExclusions(const PreferencesStore& defaults) {
    auto data = defaults.data(PreferenceKey::excludedApplications);
    if (!data)
        return {};
    auto applications = SettingsCodec::decodeExclusions(*data);
    if (!applications) {
        // The stored value stays as it is until the list next changes.
        AppLog::lifecycle().error("The stored excluded applications (" + std::to_string(data->size()) +
                                  " bytes) could not be read; the list starts empty");
        return {};
    }
    // Drops entries without an ID, keeping the rule addExcludedApplication() applies to new ones.
    std::erase_if(*applications,
                  [](const ExcludedApplication& entry) { return entry.desktopEntryId.empty(); });
    return std::move(*applications);
}

std::vector<DisplayIdentity> AppState::decodeDisabledDisplays(const PreferencesStore& defaults) {
    auto data = defaults.data(PreferenceKey::disabledDisplays);
    if (!data)
        return {};
    if (auto displays = DisplayChoiceCodec::decode(*data))
        return std::move(*displays);
    AppLog::lifecycle().error(
        "The stored choice of monitors could not be read; the overlay covers every monitor");
    return {};
}

void AppState::setConnectedDisplays(std::vector<DisplayIdentity> displays) {
    m_connectedIdentities = std::move(displays);
    updateConnectedDisplays();
}

// The list names the monitors switched off, so one never seen before counts as enabled. The
// connected monitors are passed along because isSameDisplay() takes them into account, so an
// answer can depend on what is plugged in.
bool AppState::isDisplayEnabled(const DisplayIdentity& display) const {
    return std::ranges::none_of(*m_disabledDisplays, [&](const DisplayIdentity& stored) {
        return isSameDisplay(stored, display, m_connectedIdentities);
    });
}

void AppState::updateConnectedDisplays() {
    std::vector<DisplayState> states;
    for (auto const& display : m_connectedIdentities)
        states.push_back({display, isDisplayEnabled(display)});
    // Setting only a list that differs keeps a repeated report of the same monitors from passing
    // as a change.
    if (states != *m_connectedDisplays)
        m_connectedDisplays.set(std::move(states));
}

void AppState::setDisplayEnabled(const DisplayIdentity& display, bool enabled) {
    // This check also prevents duplicates: a monitor already off never gets a second entry.
    if (enabled == isDisplayEnabled(display))
        return;
    m_disabledDisplays.mutate([&](std::vector<DisplayIdentity>& disabled) {
        if (enabled) {
            // Removes every stored entry that matches, since one left behind would keep the
            // monitor off.
            std::erase_if(disabled, [&](const DisplayIdentity& stored) {
                return isSameDisplay(stored, display, m_connectedIdentities);
            });
        } else {
            disabled.push_back(display);
            // The oldest go first: monitors seen once, years ago.
            if (disabled.size() > maximumDisabledDisplays)
                disabled.erase(disabled.begin());
        }
    });
    if (auto data = DisplayChoiceCodec::encode(*m_disabledDisplays))
        m_defaults.setData(PreferenceKey::disabledDisplays, *data);
    // Must follow the change above, because the states are worked out again from the list of
    // disabled monitors.
    updateConnectedDisplays();
}

// A missing schedule and an unreadable one give the same disabled result, but only the unreadable
// one is logged. The stored bytes are left alone until persistSchedule() next writes.
ScheduleConfiguration AppState::decodeSchedule(const PreferencesStore& defaults) {
    auto data = defaults.data(PreferenceKey::schedule);
    if (!data)
        return ScheduleConfiguration::disabled();
    if (auto schedule = SettingsCodec::decodeSchedule(*data))
        return std::move(*schedule);
    AppLog::lifecycle().error("The stored schedule (" + std::to_string(data->size()) +
                              " bytes) could not be read; it starts switched off with no time ranges");
    return ScheduleConfiguration::disabled();
}

} // namespace leafshade
