#pragma once

#include "UI/PanelSection.h"

class QLabel;

namespace leafshade {

class SwitchControl;

// Whether Leafshade starts at login, as the login entry on disk says.
class StartAtLoginSection final : public PanelSection {
    Q_OBJECT
public:
    // The context carries the switch: the panel adds this section only then.
    StartAtLoginSection(const PanelContext& context, QWidget* parent);

    // The answer lives on disk where it may change behind the panel's back.
    void refresh() override;

private:
    void setEnabled(bool enabled);
    void applyTones() override;

    SwitchControl* m_switch{};
    QLabel* m_error{};
};

} // namespace leafshade
