#pragma once

#include "State/AppState.h"

#include <cmath>
#include <cstdint>

namespace leafshade::IntensityArithmetic {

// One press of the minus or plus button: a hundredth of the maximum, in
// single precision. Presses are not snapped to the slider's grid.
inline constexpr float step = 0.0045f;

// The slider works on a grid of hundredths between 0 and 1.
inline constexpr int sliderSteps = 100;

// The intensity as a percentage of the maximum: the quotient is taken in
// single precision, then widened, scaled and rounded half away from zero, so
// every press of the plus button from 0 shows the next whole percentage.
inline int64_t percent(float intensity) {
    float const quotient = intensity / AppState::maximumIntensity;
    return static_cast<int64_t>(std::round(static_cast<double>(quotient) * 100.0));
}

// Where the slider stands for an intensity, on its 0 to 1 scale.
inline double sliderValue(float intensity) {
    return static_cast<double>(intensity / AppState::maximumIntensity);
}

// The slider's grid position (0 to 100) nearest to the intensity.
inline int sliderPosition(float intensity) {
    return static_cast<int>(std::lround(sliderValue(intensity) * sliderSteps));
}

// The intensity a slider value asks for, before the state clamps it.
inline float intensityForSliderValue(double value) {
    return static_cast<float>(value) * AppState::maximumIntensity;
}

inline float intensityForSliderPosition(int position) {
    return intensityForSliderValue(static_cast<double>(position) / sliderSteps);
}

// The intensity a percentage of the maximum asks for, as the slider makes
// it: the fraction narrowed to single precision, times the maximum in single
// precision, so 50% gives the single-precision value nearest 0.225 and every
// whole percentage reads back as itself through percent().
inline float intensityForPercent(float percent) {
    auto const fraction = static_cast<float>(static_cast<double>(percent) / 100.0);
    return fraction * AppState::maximumIntensity;
}

inline bool canDecrease(float intensity) {
    return intensity > 0.0f;
}
inline bool canIncrease(float intensity) {
    return intensity < AppState::maximumIntensity;
}

} // namespace leafshade::IntensityArithmetic
