#pragma once

#include "UI/PanelSection.h"

class QLabel;
class QToolButton;

namespace leafshade {

class IntensitySlider;

// How strongly the texture shows: the percentage, a slider and a step down
// and up.
class IntensitySection final : public PanelSection {
    Q_OBJECT
public:
    IntensitySection(const PanelContext& context, QWidget* parent);

private:
    void redraw(float intensity);
    void applyTones() override;

    QLabel* m_percent{};
    QToolButton* m_decrease{};
    IntensitySlider* m_slider{};
    QToolButton* m_increase{};
};

} // namespace leafshade
