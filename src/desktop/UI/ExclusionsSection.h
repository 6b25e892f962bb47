#pragma once

#include "UI/PanelSection.h"

class QMenu;
class QPushButton;

namespace leafshade {

class SwitchControl;

// The applications in front of which the overlay is held back, in a menu
// that removes them and adds more.
class ExclusionsSection final : public PanelSection {
    Q_OBJECT
public:
    ExclusionsSection(const PanelContext& context, QWidget* parent);

    bool hasOpenPopup() const override;

private:
    void rebuildMenu();
    void addApplication();
    void notifyPopupClosedLater();

    QPushButton* m_button{};
    QMenu* m_menu{};
    bool m_isChooserOpen{};
};

// Whether a full-screen window in front holds the overlay back.
class FullScreenSection final : public PanelSection {
    Q_OBJECT
public:
    FullScreenSection(const PanelContext& context, QWidget* parent);

private:
    SwitchControl* m_switch{};
};

} // namespace leafshade
