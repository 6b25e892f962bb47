#pragma once

#include "Platform/PreferencesStore.h"
#include "Platform/Workspace.h"
#include "State/DisplayChoice.h"
#include "State/ExcludedApplication.h"
#include "State/HotKeyBinding.h"
#include "State/Observable.h"
#include "State/ScheduleTypes.h"
#include "Texture/TextureTypes.h"

#include <optional>
#include <string>
#include <vector>

namespace leafshade {

// The keys of the user's preferences domain.
namespace PreferenceKey {
inline constexpr std::string_view userEnabled = "userEnabled";
inline constexpr std::string_view texturePresetID = "texturePresetID";
inline constexpr std::string_view textureIntensity = "textureIntensity";
inline constexpr std::string_view excludedApplications = "excludedApplications";
inline constexpr std::string_view hotKeyBinding = "hotKeyBinding";
// Text, the stored form of the user's own chord ("ctrl+shift+f12"); read
// only while "hotKeyBinding" holds "custom".
inline constexpr std::string_view hotKeyChord = "hotKeyChord";
inline constexpr std::string_view schedule = "schedule";
// Boolean, false when absent: the panel a new user is shown once, next to
// the status-area item, has been shown. Not a setting: AppState neither
// reads nor writes it.
inline constexpr std::string_view firstPanelShown = "firstPanelShown";
inline constexpr std::string_view pauseForFullScreen = "pauseForFullScreen";
// Bytes of a JSON array: the monitors the user switched the overlay off on.
inline constexpr std::string_view disabledDisplays = "disabledDisplays";
} // namespace PreferenceKey

// Why an addition to a list was refused; the list and the store are then as
// they were.
enum class AddRefusal {
    // The list holds as many entries as it can keep.
    listFull,
    // A name, identifier or location is longer than an entry may be.
    entryTooLong,
};

// The refusal in words, for the command line and the panel.
std::string describe(AddRefusal refusal);

// The one observable application state: everything the user can set and
// everything the program has found out about the world. Every operation that
// changes a setting writes it to the preferences store before returning.
// Main thread only.
class AppState {
public:
    // The single-precision value nearest 0.45.
    static constexpr float maximumIntensity = 0.45f;
    static constexpr int64_t lastMinuteOfDay = 1439;
    // The lists are bounded so that what is stored is always read back (a
    // stored list has a size limit) and a reply listing them stays readable.
    // A range per minute of the day is more than any real schedule needs.
    static constexpr size_t maximumScheduleIntervals = 1440;
    static constexpr size_t maximumExcludedApplications = 500;
    static constexpr size_t maximumDisabledDisplays = 64;
    // In bytes of UTF-8. Application names and desktop-file IDs are short;
    // a location is a path.
    static constexpr size_t maximumNameLength = 1024;
    static constexpr size_t maximumLocationLength = 4096;

    // Loads every setting from the store; writes nothing, notifies nobody.
    explicit AppState(PreferencesStore& defaults);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Observable properties, in declaration order. Those returned const are
    // changed only through the operations below.
    const Observable<bool>& userEnabled() const { return m_userEnabled; }
    const Observable<TexturePreset>& selectedPreset() const { return m_selectedPreset; }
    const Observable<TextureConfiguration>& configuration() const { return m_configuration; }
    const Observable<std::vector<ExcludedApplication>>& excludedApplications() const {
        return m_excludedApplications;
    }
    const Observable<bool>& isExcludedAppActive() const { return m_isExcludedAppActive; }
    const Observable<HotKeyBinding>& hotKeyBinding() const { return m_hotKeyBinding; }
    Observable<std::optional<std::string>>& hotKeyError() { return m_hotKeyError; }
    const Observable<std::optional<std::string>>& hotKeyError() const { return m_hotKeyError; }
    Observable<std::optional<HotKeyBinding>>& requestedHotKeyBinding() { return m_requestedHotKeyBinding; }
    const Observable<std::optional<HotKeyBinding>>& requestedHotKeyBinding() const {
        return m_requestedHotKeyBinding;
    }
    const Observable<ScheduleConfiguration>& scheduleConfiguration() const { return m_scheduleConfiguration; }
    Observable<bool>& isScheduleActive() { return m_isScheduleActive; }
    const Observable<bool>& isScheduleActive() const { return m_isScheduleActive; }
    // The user's choice: hold the overlay back while a full-screen window
    // is in front (off: it stays above them, as it always did).
    const Observable<bool>& pausesForFullScreen() const { return m_pausesForFullScreen; }
    // The full-screen window holding the overlay back now, on the screens it
    // fills: set only while the choice above is on and such a window is in
    // front.
    const Observable<std::optional<FullScreenWindow>>& fullScreenHold() const { return m_fullScreenHold; }
    // The monitors the user switched the overlay off on, as they were when
    // switched off; kept while they are unplugged.
    const Observable<std::vector<DisplayIdentity>>& disabledDisplays() const { return m_disabledDisplays; }
    // The monitors connected now, in the desktop's order, each with the
    // user's choice for it.
    const Observable<std::vector<DisplayState>>& connectedDisplays() const { return m_connectedDisplays; }

    // Fires on every assignment of any property, before that property's own
    // subscribers are told. Carries no value.
    Subscription onChange(std::function<void()> handler) const {
        return m_changeSignal.connect(std::move(handler));
    }

    // Derived values, computed on each read.
    bool effectiveVisible() const;
    std::string statusText() const;

    // Why the settings changed so far are not saved (they last until the
    // program quits), as the preferences store tells; none when they are.
    std::optional<std::string> unsavedSettingsReason() const { return m_defaults.unsavedReason(); }
    // Makes every setting changed so far durable (the store may write them a
    // moment later otherwise): before telling someone a change is done.
    void saveSettingsNow() { m_defaults.flush(); }

    // The frontmost application as the exclusion monitor last reported it.
    const std::optional<std::string>& frontmostDesktopEntryId() const { return m_frontmostDesktopEntryId; }

    void toggleOverlay();
    void setUserEnabled(bool enabled);
    void setIntensity(float value);
    void selectPreset(const TexturePreset& preset);
    // Refused, changing nothing, past the list's bound or with an overlong
    // field; an application without an identifier is ignored, as ever.
    std::optional<AddRefusal> addExcludedApplication(const ExcludedApplication& application);
    void removeExcludedApplication(std::string_view desktopEntryId);
    void setFrontmostDesktopEntryId(std::optional<std::string> identifier);
    void setPausesForFullScreen(bool pauses);
    // The window in front as the workspace last reported it, while it is
    // full screen.
    void setFullScreenWindowInFront(std::optional<FullScreenWindow> window);
    const std::optional<FullScreenWindow>& fullScreenWindowInFront() const {
        return m_fullScreenWindowInFront;
    }
    void confirmHotKeyBinding(HotKeyBinding binding);
    // The desktop's monitors changed.
    void setConnectedDisplays(std::vector<DisplayIdentity> displays);
    // Switches the overlay on or off for a connected monitor, and stores it.
    void setDisplayEnabled(const DisplayIdentity& display, bool enabled);
    // The user's choice for a monitor, connected or not.
    bool isDisplayEnabled(const DisplayIdentity& display) const;
    // Refused, changing nothing, once maximumScheduleIntervals are kept.
    std::optional<AddRefusal> addScheduleInterval(int64_t startMinutes, int64_t endMinutes);
    void setScheduleEnabled(bool enabled);
    void removeScheduleInterval(const Uuid& id);

    static float clampIntensity(float value);
    static int64_t clampMinutes(int64_t minutes);

private:
    void updateExclusionState();
    void updateFullScreenHold();
    void persistExclusions();
    void persistSchedule();
    static std::vector<ExcludedApplication> decodeExclusions(const PreferencesStore& defaults);
    static ScheduleConfiguration decodeSchedule(const PreferencesStore& defaults);
    static std::vector<DisplayIdentity> decodeDisabledDisplays(const PreferencesStore& defaults);
    void updateConnectedDisplays();

    PreferencesStore& m_defaults;
    std::optional<std::string> m_frontmostDesktopEntryId;

    // Declared before the properties, which keep a reference to it.
    Signal<> m_changeSignal;

    Observable<bool> m_userEnabled;
    Observable<TexturePreset> m_selectedPreset;
    Observable<TextureConfiguration> m_configuration;
    Observable<std::vector<ExcludedApplication>> m_excludedApplications;
    Observable<bool> m_isExcludedAppActive;
    Observable<HotKeyBinding> m_hotKeyBinding;
    Observable<std::optional<std::string>> m_hotKeyError;
    Observable<std::optional<HotKeyBinding>> m_requestedHotKeyBinding;
    Observable<ScheduleConfiguration> m_scheduleConfiguration;
    Observable<bool> m_isScheduleActive;
    Observable<bool> m_pausesForFullScreen;
    Observable<std::optional<FullScreenWindow>> m_fullScreenHold;
    Observable<std::vector<DisplayIdentity>> m_disabledDisplays;
    Observable<std::vector<DisplayState>> m_connectedDisplays;
    std::vector<DisplayIdentity> m_connectedIdentities;
    std::optional<FullScreenWindow> m_fullScreenWindowInFront;
};

} // namespace leafshade
