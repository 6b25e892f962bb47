#pragma once

#include "UI/PanelSection.h"

class QLabel;
class QTimer;

namespace leafshade {

class SwitchControl;

// The overlay's switch with what it is doing beside it: "Enabled", "Paused by
// schedule"..., why it is held back where it is, and a line while settings
// cannot be saved.
class StatusSection final : public PanelSection {
    Q_OBJECT
public:
    StatusSection(const PanelContext& context, QWidget* parent);

    void refresh() override;
    void showUnsavedSettings();

private:
    void redraw();
    void applyTones() override;

    QLabel* m_status{};
    SwitchControl* m_switch{};
    QLabel* m_pauseReason{};
    // A change is written a moment after it is made, so the line is looked
    // at again shortly after each.
    QLabel* m_unsavedSettings{};
    QTimer* m_unsavedCheck{};
};

} // namespace leafshade
