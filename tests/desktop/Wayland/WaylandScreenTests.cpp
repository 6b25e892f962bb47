/*
 * Turns descriptions of Wayland outputs into screens with WaylandScreenService::screenOf and
 * checks the scale, the frame in logical units and the frame in pixels. Each table row fills in a
 * WaylandOutput, and the one test body runs for every row. A last test covers an output that has
 * no mode yet, for which there is no screen.
 */
#include "Wayland/WaylandScreenService.h"

#include <cctype>
#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

namespace leafshade {
namespace {

// One output as announced, and the screen expected from it. In these rows the logical frame keeps
// the announced logical size, while the pixel frame takes its size from the mode and its origin
// from the logical origin times the expected scale.
struct OutputCase {
    char const* what;
    OutputScaling scaling;
    // The mode is given before the transform is applied: with a quarter turn, 2880 x 1620 becomes
    // a pixel frame of 1620 x 2880.
    int32_t modeWidth, modeHeight, scale, transform;
    int32_t logicalWidth, logicalHeight; // 0: no xdg-output
    // In 120ths, as the fractional scale protocol sends it: 180 is 1.5 and 150 is 1.25. With 0
    // there is no preferred scale.
    uint32_t preferredScale120;
    double expectedScale;
    ScreenRect expectedFrame;
    // Its size is not the frame times the scale: at "1.5 announced as 2" the frame is 1920 wide
    // and the scale 2, yet the pixel width is the mode's 2880, not 3840.
    ScreenRect expectedPixelFrame;
};

class WaylandScreenOf : public testing::TestWithParam<OutputCase> {};

TEST_P(WaylandScreenOf, takesTheScaleTheCompositorDrawsAt) {
    auto const& c = GetParam();
    WaylandOutput output;
    output.name = "OUT-1";
    output.modeWidth = c.modeWidth;
    output.modeHeight = c.modeHeight;
    output.scale = c.scale;
    output.transform = c.transform;
    // A logical width of 0 in the row stands for no logical geometry at all, so the flag and the
    // origin follow from it.
    output.hasLogicalGeometry = c.logicalWidth > 0;
    // An origin other than 0 shows whether the position is scaled as well: 100 becomes 150 at 1.5
    // and 125 at 1.25. The y position is left alone, and each row expects 0 there.
    output.logicalX = c.logicalWidth > 0 ? 100 : 0;
    output.logicalWidth = c.logicalWidth;
    output.logicalHeight = c.logicalHeight;
    output.preferredScale120 = c.preferredScale120;
    auto screen = WaylandScreenService::screenOf(output, c.scaling);
    // Stops here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(screen.has_value()) << c.what;
    EXPECT_DOUBLE_EQ(screen->scale, c.expectedScale) << c.what;
    EXPECT_EQ(screen->frame, c.expectedFrame) << c.what;
    EXPECT_EQ(screen->pixelFrame, c.expectedPixelFrame) << c.what;
}

// With Fractional, a preferred scale wins, then mode size over logical size, then the announced
// whole scale: 150 / 120 = 1.25, 2880 / 1920 = 1.5, and 2 where no logical size is known. In that
// last case the frame is the mode divided by the scale, 1440 x 810. With Integer, the preferred
// 180 is passed over and the announced 2 stays. On its side, the turned width is what counts: 1620
// / 1080 = 1.5.
INSTANTIATE_TEST_SUITE_P(Cases, WaylandScreenOf,
                         testing::Values(OutputCase{"whole scale",
                                                    OutputScaling::Integer,
                                                    3840,
                                                    2160,
                                                    2,
                                                    WL_OUTPUT_TRANSFORM_NORMAL,
                                                    1920,
                                                    1080,
                                                    0,
                                                    2.0,
                                                    {100, 0, 1920, 1080},
                                                    {200, 0, 3840, 2160}},
                                         // A compositor without the fractional protocol announces the next
                                         // whole scale; what it asks of surfaces is all that counts.
                                         OutputCase{"1.5 announced as 2",
                                                    OutputScaling::Integer,
                                                    2880,
                                                    1620,
                                                    2,
                                                    WL_OUTPUT_TRANSFORM_NORMAL,
                                                    1920,
                                                    1080,
                                                    180,
                                                    2.0,
                                                    {100, 0, 1920, 1080},
                                                    {200, 0, 2880, 1620}},
                                         OutputCase{"1.5 guessed from the sizes",
                                                    OutputScaling::Fractional,
                                                    2880,
                                                    1620,
                                                    2,
                                                    WL_OUTPUT_TRANSFORM_NORMAL,
                                                    1920,
                                                    1080,
                                                    0,
                                                    1.5,
                                                    {100, 0, 1920, 1080},
                                                    {150, 0, 2880, 1620}},
                                         OutputCase{"the preferred scale over the guess",
                                                    OutputScaling::Fractional,
                                                    2880,
                                                    1620,
                                                    2,
                                                    WL_OUTPUT_TRANSFORM_NORMAL,
                                                    1920,
                                                    1080,
                                                    150,
                                                    1.25,
                                                    {100, 0, 1920, 1080},
                                                    {125, 0, 2880, 1620}},
                                         OutputCase{"on its side",
                                                    OutputScaling::Fractional,
                                                    2880,
                                                    1620,
                                                    2,
                                                    WL_OUTPUT_TRANSFORM_90,
                                                    1080,
                                                    1920,
                                                    0,
                                                    1.5,
                                                    {100, 0, 1080, 1920},
                                                    {150, 0, 1620, 2880}},
                                         OutputCase{"no logical size to guess from",
                                                    OutputScaling::Fractional,
                                                    2880,
                                                    1620,
                                                    2,
                                                    WL_OUTPUT_TRANSFORM_NORMAL,
                                                    0,
                                                    0,
                                                    0,
                                                    2.0,
                                                    {0, 0, 1440, 810},
                                                    {0, 0, 2880, 1620}}),
                         [](auto const& testCase) {
                             std::string name = testCase.param.what;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "1.5 announced as 2" becomes
                             // "1_5_announced_as_2". The names must still differ after this. The
                             // cast is needed because isalnum is undefined for negative char
                             // values.
                             for (auto& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(WaylandScreenOf, noScreenBeforeTheFirstMode) {
    WaylandOutput output;
    // A default output carries no mode, so there is no size to build a frame from, whatever the
    // scaling.
    EXPECT_FALSE(WaylandScreenService::screenOf(output, OutputScaling::Fractional).has_value());
}

} // namespace
} // namespace leafshade
