/*
 * Ties the stored float intensity to the whole percentages people see, through typed percentages,
 * slider positions and repeated key presses. These routes have to agree, or the same setting would
 * show different numbers in different places.
 */
#include "State/AppState.h"
#include "State/IntensityArithmetic.h"

#include <gtest/gtest.h>

namespace leafshade {
namespace {

TEST(IntensityArithmetic, PercentRoundsTheSinglePrecisionQuotientHalfAwayFromZero) {
    // Half of the scale is 0.225, so 0.05625 is 12.5 percent and rounds up to 13, while 0.0022 is
    // about 0.49 percent and rounds to 0.
    const std::pair<float, int64_t> cases[] = {
        {0.0f, 0},
        {0.0022f, 0},
        {0.0045f, 1},
        {0.18f, 40},
        {0.225f, 50},
        {0.05625f, 13},
        {AppState::maximumIntensity, 100},
    };
    for (auto [intensity, percent] : cases)
        EXPECT_EQ(IntensityArithmetic::percent(intensity), percent) << intensity;
}

TEST(IntensityArithmetic, EveryWholePercentageReadsBackAsItself) {
    // What `intensity 37%` sets, the panel and the status show as 37%; the
    // slider stands at the same grid position.
    for (int percent = 0; percent <= 100; ++percent) {
        float const intensity = IntensityArithmetic::intensityForPercent(static_cast<float>(percent));
        EXPECT_EQ(IntensityArithmetic::percent(intensity), percent);
        EXPECT_EQ(IntensityArithmetic::sliderPosition(intensity), percent);
        // Exact float equality is intended: a typed percentage and the slider must store the same
        // value, not two close ones.
        EXPECT_EQ(intensity, IntensityArithmetic::intensityForSliderPosition(percent)) << percent;
    }
    EXPECT_EQ(IntensityArithmetic::intensityForPercent(50.0f), 0.225f);
    EXPECT_EQ(IntensityArithmetic::intensityForPercent(100.0f), AppState::maximumIntensity);
}

TEST(IntensityArithmetic, PressesFromZeroShowEachPercentageInTurn) {
    float intensity = 0;
    for (int64_t expected = 0; expected <= 100; ++expected) {
        ASSERT_EQ(IntensityArithmetic::percent(intensity), expected) << intensity;
        // Rounding errors of the float additions pile up over the presses, yet must never skip or
        // repeat a percentage. The last pass presses once more at 100, where the clamp holds the
        // value at the maximum and canIncrease turns false.
        intensity = AppState::clampIntensity(intensity + IntensityArithmetic::step);
    }
    EXPECT_FALSE(IntensityArithmetic::canIncrease(intensity));
    EXPECT_TRUE(IntensityArithmetic::canDecrease(intensity));
    EXPECT_FALSE(IntensityArithmetic::canDecrease(0.0f));
}

} // namespace
} // namespace leafshade
