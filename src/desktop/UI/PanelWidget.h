#pragma once

#include "Platform/ApplicationCatalog.h"
#include "State/PauseReason.h"
#include "Support/ErrorOr.h"
#include "Support/Subscription.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace leafshade {

class AppState;
class PickerComboBox;
class PresetSwatches;
class ScheduleEditorWidget;
class ScheduleHeaderButton;

// Whether Leafshade starts at login. The panel asks each time it is shown,
// as the answer lives on disk where it may change behind its back.
struct StartAtLoginSwitch {
    std::function<bool()> isEnabled;
    // Fails when the change could not be made.
    std::function<ErrorOr<void>(bool)> setEnabled;
};

// What the window system lets Leafshade do beyond the overlay. Some
// desktops (native Wayland) offer no global shortcuts to a program and do
// not tell which application is in front.
enum class GlobalShortcutSupport {
    available,
    unavailable,
};
enum class FrontmostApplicationSupport {
    followed,
    notFollowed,
};

// What the panel needs from the program around it.
struct PanelContext {
    AppState& state;
    // Why the overlay layer holds the overlay back although the state wants
    // it shown (no compositor...); empty when nothing holds it back.
    std::function<std::optional<PauseReason>()> pauseReason;
    // The installed applications for "Add Application…"; may be null, which
    // disables that entry.
    const ApplicationCatalog* applications;
    std::function<void()> quit;
    // Without it the panel offers no "Start at Login" switch.
    std::optional<StartAtLoginSwitch> startAtLogin = std::nullopt;
    GlobalShortcutSupport globalShortcut = GlobalShortcutSupport::available;
    FrontmostApplicationSupport frontmostApplication = FrontmostApplicationSupport::followed;
    // What the back end says about a missing ability and how to get it, in
    // place of the general notes (GNOME without Leafshade's extension).
    std::optional<std::string> shortcutUnavailableNote = std::nullopt;
    std::optional<std::string> frontmostUnavailableNote = std::nullopt;
    // Why the full-screen pause does not take effect here, where it does not.
    std::optional<std::string> fullScreenUnavailableNote = std::nullopt;
    // The keys the desktop gave the shortcut in place of the chosen chord,
    // where the desktop decides them: the picker shows them for the choice.
    std::optional<std::string> assignedShortcut = std::nullopt;
    // What the desktop's captures of the screen show of the texture, where
    // it is not the general note (GNOME's own screenshots leave it out).
    std::optional<std::string> captureNote = std::nullopt;
};

// Every control of the program in one column: the overlay's status and
// switch, the texture and its intensity, the excluded applications, the
// daily schedule, the global shortcut, start at login, the version and the
// quit button. It
// keeps nothing of its own but whether the schedule section is open; every
// change of the state redraws it.
class PanelWidget final : public QWidget {
    Q_OBJECT
public:
    explicit PanelWidget(PanelContext context, QWidget* parent = nullptr);
    ~PanelWidget() override;

    // True while the pull-down menu, a picker's list or the application
    // chooser is open: the window hosting the panel must stay up then even
    // though it lost the focus.
    bool hasOpenPopup() const;

    enum class Animation {
        animated,
        immediate,
    };
    bool isScheduleExpanded() const { return m_isScheduleExpanded; }
    void setScheduleExpanded(bool expanded, Animation animation = Animation::animated);
    // The editor while the schedule section is open (or closing), else null.
    ScheduleEditorWidget* scheduleEditor() const { return m_scheduleEditor; }

    // Recomputes every element from the state. Runs on each change of the
    // state; call it too when the reason the overlay is held back changes.
    void redraw();
    void showUnsavedSettings();

Q_SIGNALS:
    // A popup counted by hasOpenPopup() closed and none is open any more.
    void popupClosed();

private:
    void buildStatus(QVBoxLayout& layout);
    void buildPresetPicker(QVBoxLayout& layout);
    void buildIntensity(QVBoxLayout& layout);
    void buildExclusions(QVBoxLayout& layout);
    void buildSchedule(QVBoxLayout& layout);
    void buildShortcutPicker(QVBoxLayout& layout);
    void buildStartAtLogin(QVBoxLayout& layout);
    void buildFullScreenPause(QVBoxLayout& layout);
    void buildFooter(QVBoxLayout& layout);

    void toggleOverlay();
    void setStartAtLogin(bool enabled);
    void showStartAtLogin();
    void rebuildExclusionsMenu();
    void addApplication();
    void setExpandProgress(double progress);
    void updateHeight();
    void applyTones();
    void notifyPopupClosedLater();

    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    PanelContext m_context;
    AppState& m_state;
    std::unique_ptr<PresetSwatches> m_swatches;

    QLabel* m_status{};
    QLabel* m_pauseReason{};
    // Says so while settings cannot be saved. A change is written a moment
    // after it is made, so the line is looked at again shortly after each.
    QLabel* m_unsavedSettings{};
    QTimer* m_unsavedCheck{};
    QPushButton* m_toggle{};
    PickerComboBox* m_presetPicker{};
    QLabel* m_percent{};
    QToolButton* m_decrease{};
    QSlider* m_slider{};
    QToolButton* m_increase{};
    QPushButton* m_exclusionsButton{};
    QMenu* m_exclusionsMenu{};
    ScheduleHeaderButton* m_scheduleHeader{};
    QWidget* m_editorHolder{};
    ScheduleEditorWidget* m_scheduleEditor{};
    QVariantAnimation* m_expandAnimation{};
    PickerComboBox* m_shortcutPicker{};
    QLabel* m_shortcutError{};
    QCheckBox* m_pauseForFullScreen{};
    QCheckBox* m_startAtLogin{};
    QLabel* m_startAtLoginError{};
    QLabel* m_version{};
    QLabel* m_privacyNote{};
    QLabel* m_captureNote{};
    QPushButton* m_quit{};

    bool m_isScheduleExpanded{};
    bool m_isChooserOpen{};
    Subscription m_stateChanges;
};

} // namespace leafshade
