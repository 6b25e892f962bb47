#pragma once

#include "UI/PanelSection.h"

#include <memory>

namespace leafshade {

class PresetSwatches;
class SwatchGrid;

// The eighteen textures as swatches with their names, the chosen one marked.
class TextureSection final : public PanelSection {
    Q_OBJECT
public:
    TextureSection(const PanelContext& context, QWidget* parent);
    ~TextureSection() override;

    PresetSwatches& swatches() { return *m_swatches; }

private:
    std::unique_ptr<PresetSwatches> m_swatches;
    SwatchGrid* m_grid{};
};

} // namespace leafshade
