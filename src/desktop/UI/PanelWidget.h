#pragma once

#include "Platform/ApplicationCatalog.h"
#include "State/PauseReason.h"
#include "Support/ErrorOr.h"
#include "UI/ScheduleSection.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace leafshade {

class AppState;
class PanelSection;
class ScheduleEditorWidget;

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

// Every control of the program in one column of sections: the overlay's
// switch and status, the texture, its intensity, the excluded applications,
// the full-screen pause, the daily schedule, the global shortcut, start at
// login and the version with Quit. Each section subscribes to what it shows,
// so a change redraws only the sections that show it; the panel stacks them
// and keeps its height fitted to theirs.
class PanelWidget final : public QWidget {
    Q_OBJECT
public:
    explicit PanelWidget(PanelContext context, QWidget* parent = nullptr);
    ~PanelWidget() override;

    // True while the pull-down menu, a picker's list or the application
    // chooser is open: the window hosting the panel must stay up then even
    // though it lost the focus.
    bool hasOpenPopup() const;

    using Animation = ScheduleSection::Animation;
    bool isScheduleExpanded() const;
    void setScheduleExpanded(bool expanded, Animation animation = Animation::animated);
    // The editor while the schedule section is open (or closing), else null.
    ScheduleEditorWidget* scheduleEditor() const;

    // Has every section look again at what the state does not announce: the
    // reason the overlay is held back (call it when that changes) and the
    // login entry.
    void redraw();

    const std::vector<PanelSection*>& sections() const { return m_sections; }

Q_SIGNALS:
    // A popup counted by hasOpenPopup() closed and none is open any more.
    void popupClosed();

private:
    enum class Separator {
        before,
        none,
    };
    // Stacks the section under the others.
    void addSection(PanelSection* section, Separator separator = Separator::before);
    void updateHeight();

    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    PanelContext m_context;
    std::vector<PanelSection*> m_sections;
    ScheduleSection* m_schedule{};
};

} // namespace leafshade
