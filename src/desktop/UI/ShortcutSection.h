#pragma once

#include "UI/PanelSection.h"

class QLabel;

namespace leafshade {

class PickerComboBox;

// The global shortcut: a picker of the chords, why the one chosen was
// refused, and what the desktop does instead where it decides.
class ShortcutSection final : public PanelSection {
    Q_OBJECT
public:
    ShortcutSection(const PanelContext& context, QWidget* parent);

    bool hasOpenPopup() const override;

private:
    void redraw();
    void applyTones() override;

    PickerComboBox* m_picker{};
    QLabel* m_error{};
};

} // namespace leafshade
