#pragma once

#include "Texture/TextureTypes.h"

#include <QPixmap>
#include <QSize>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace leafshade {

// Small samples of each preset's real texture, so a person picks a texture by
// how it looks. A swatch is rendered the first time it is asked for, at the
// pixel density of the screen that shows it, and kept.
class PresetSwatches {
public:
    static constexpr QSize logicalSize{28, 28};
    // How strongly a swatch shows the texture: the overlay's strongest
    // setting, so the grain reads at this small size and no swatch promises
    // more than the overlay can show.
    static constexpr float swatchIntensity = 0.45f;

    QPixmap swatch(const TexturePreset& preset, qreal devicePixelRatio, QSize size = logicalSize);

    // How many swatches were rendered so far.
    int renderCount() const { return m_renderCount; }

    // What a swatch shows its texture over: a dark texture is made for dark
    // screens, and over the light backdrop it would read as a flat mid-grey.
    enum class Backdrop {
        light,
        dark,
    };

    // The swatch drawn from a tile: the texture over the backdrop at
    // swatchIntensity, `size` logical pixels at the given pixel density.
    static QPixmap render(const TextureRenderingInputs& inputs, Backdrop backdrop, qreal devicePixelRatio,
                          QSize size = logicalSize);

private:
    // By preset and size in device pixels.
    std::map<std::tuple<std::string, int, int>, QPixmap> m_cache;
    int m_renderCount{};
};

} // namespace leafshade
