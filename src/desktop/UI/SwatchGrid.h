#pragma once

#include "Texture/TextureTypes.h"

#include <QRadioButton>
#include <QWidget>
#include <functional>
#include <vector>

class QButtonGroup;

namespace leafshade {

class PresetSwatches;

// One texture of the grid: a sample of the texture with its name under it.
// A radio button underneath, so screen readers read "Cold Press, radio
// button, checked" and the arrow keys move between the textures.
class SwatchButton final : public QRadioButton {
    Q_OBJECT
public:
    SwatchButton(const TexturePreset& preset, PresetSwatches& swatches, QWidget* parent = nullptr);

    const TexturePreset& preset() const { return m_preset; }

    static constexpr int swatchHeight = 14;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    // The arrow keys move through the grid by rows and columns.
    void keyPressEvent(QKeyEvent* event) override;

private:
    const TexturePreset& m_preset;
    PresetSwatches& m_swatches;
};

// Every texture at once, three to a row, the chosen one marked.
class SwatchGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 3;

    SwatchGrid(PresetSwatches& swatches, QWidget* parent = nullptr);

    // Marks the preset as chosen, or none; tells nobody.
    void setSelected(const TexturePreset& preset);
    const std::vector<SwatchButton*>& buttons() const { return m_buttons; }

    // Moves the focus from the button by `step` places in reading order
    // (a row is `columns` places) and chooses the texture there, as radio
    // buttons do; false at the grid's edge.
    bool moveFocus(SwatchButton* from, int step);

Q_SIGNALS:
    void presetChosen(const leafshade::TexturePreset& preset);

private:
    std::vector<SwatchButton*> m_buttons;
    QButtonGroup* m_group;
    bool m_isShowing{};
};

} // namespace leafshade
