/*
 * Connects the texture grid with the application state in both directions. A choice in the grid
 * goes to selectPreset(), and the subscription marks whatever preset the state reports, so the
 * state decides what is shown.
 */
#include "UI/TextureSection.h"

#include "State/AppState.h"
#include "UI/PanelWidget.h"
#include "UI/PresetSwatches.h"
#include "UI/SwatchGrid.h"

#include <QLabel>
#include <QVBoxLayout>

namespace leafshade {

TextureSection::TextureSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent)
    , m_swatches(std::make_unique<PresetSwatches>()) {
    column().setSpacing(PanelStyle::intensityRowSpacing);
    auto* label = makeLabel(tr("Texture"), PanelStyle::TextStyle::body);
    column().addWidget(label);
    m_grid = new SwatchGrid(*m_swatches, this);
    m_grid->setAccessibleName(tr("Paper texture"));
    column().addWidget(m_grid);
    connect(m_grid, &SwatchGrid::presetChosen, this,
            [this](const TexturePreset& preset) { m_state.selectPreset(preset); });
    keep(m_state.selectedPreset().subscribe(
        [this](const TexturePreset& preset) { m_grid->setSelected(preset); }));
}

// Defined where PresetSwatches is complete, since unique_ptr needs the full type to delete it.
TextureSection::~TextureSection() = default;

} // namespace leafshade
