#pragma once

#include "UI/PanelSection.h"

class QLabel;

namespace leafshade {

class PickerComboBox;
class ShortcutCaptureSection;

// The global shortcut: a picker of the chords, why the one chosen was
// refused, and what the desktop does instead where it decides. The field
// that records a chord of the user's own shows only while such a chord is in
// force or "Own Shortcut…" was picked.
class ShortcutSection final : public PanelSection {
    Q_OBJECT
public:
    ShortcutSection(const PanelContext& context, QWidget* parent);

    bool hasOpenPopup() const override;

private:
    void redraw();
    void applyTones() override;

    void showCapture(bool shown);

    PickerComboBox* m_picker{};
    ShortcutCaptureSection* m_capture{};
    QLabel* m_error{};
    // "Own Shortcut…" picked and no chord of the user's own in force yet.
    bool m_isOwnPicked = false;
};

} // namespace leafshade
