/*
 * Builds a row of controls for the texture's intensity and keeps it in step with the application
 * state. The buttons and the slider only write to the state; what they show is set in redraw(),
 * which the subscription to the configuration calls. Input therefore goes through the state before
 * the percentage and the buttons' enabled state follow.
 */
#include "UI/IntensitySection.h"

#include "State/AppState.h"
#include "State/IntensityArithmetic.h"
#include "UI/PanelControls.h"
#include "UI/PanelWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace leafshade {

IntensitySection::IntensitySection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    column().setSpacing(PanelStyle::intensityRowSpacing);

    auto* header = new QHBoxLayout();
    header->addWidget(makeLabel(tr("Intensity"), PanelStyle::TextStyle::body));
    header->addStretch(1);
    m_percent = makeLabel({}, PanelStyle::TextStyle::body);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as the widest value, so the digits do not shift the row.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    header->addWidget(m_percent);
    column().addLayout(header);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(PanelStyle::intensityItemSpacing);
    m_decrease = new QToolButton(this);
    m_decrease->setAutoRaise(true);
    m_decrease->setIcon(PanelStyle::symbolIcon(PanelStyle::Symbol::minus));
    m_decrease->setAccessibleName(tr("Decrease intensity"));
    connect(m_decrease, &QToolButton::clicked, this, [this] {
        // The step starts from the stored intensity, not from the slider's position, which holds
        // whole steps only.
        m_state.setIntensity(m_state.configuration()->intensity + -IntensityArithmetic::step);
    });
    controls->addWidget(m_decrease);

    m_slider = new IntensitySlider(this);
    // Positions are integers from 0 to sliderSteps; IntensityArithmetic converts them to and from
    // intensities.
    m_slider->setRange(0, IntensityArithmetic::sliderSteps);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    m_slider->setAccessibleName(tr("Texture intensity"));
    m_slider->setAccessibleDescription(tr("Adjusts how strongly the texture appears"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_state.setIntensity(IntensityArithmetic::intensityForSliderPosition(position));
    });
    controls->addWidget(m_slider, 1);

    m_increase = new QToolButton(this);
    m_increase->setAutoRaise(true);
    m_increase->setIcon(PanelStyle::symbolIcon(PanelStyle::Symbol::plus));
    m_increase->setAccessibleName(tr("Increase intensity"));
    connect(m_increase, &QToolButton::clicked, this,
            [this] { m_state.setIntensity(m_state.configuration()->intensity + IntensityArithmetic::step); });
    controls->addWidget(m_increase);
    column().addLayout(controls);
    // The label must exist by now, as its tone is set through a reference.
    applyTones();

    // Subscribing comes last because redraw() uses the label, the slider and both buttons without
    // null checks.
    keep(m_state.configuration().subscribe(
        [this](const TextureConfiguration& configuration) { redraw(configuration.intensity); }));
}

void IntensitySection::redraw(float intensity) {
    auto const percent = IntensityArithmetic::percent(intensity);
    // Only %1 is replaced and the last percent sign stays, so 35 reads "35%".
    m_percent->setText(QStringLiteral("%1%").arg(percent));
    m_percent->setAccessibleName(m_percent->text());
    {
        // Showing the state is not a move of the slider.
        QSignalBlocker const blocker(m_slider);
        // With signals on, a changed position would go back through valueChanged and replace the
        // stored intensity with the one for that slider position.
        m_slider->setValue(IntensityArithmetic::sliderPosition(intensity));
    }
    // The percentage is handed over separately, since the slider's own value counts steps.
    m_slider->setPercent(percent);
    // At an end of the range the button that would go past it is disabled, while the other stays
    // usable.
    m_decrease->setEnabled(IntensityArithmetic::canDecrease(intensity));
    m_increase->setEnabled(IntensityArithmetic::canIncrease(intensity));
}

// The colour is worked out from the current palette at the time of the call, so it has to run
// again to take up a new palette.
void IntensitySection::applyTones() {
    PanelStyle::applyTone(*m_percent, PanelStyle::Tone::secondary, palette());
}

} // namespace leafshade
