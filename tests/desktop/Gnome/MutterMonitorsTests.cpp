// Other window systems' screens on GNOME named after Mutter's monitors: by
// where they lie, whatever the order, the scales or the layout, and only
// where both sides have the monitor.
#include "Gnome/MutterMonitors.h"
#include "support/FakeOverlayPlatform.h"

#include <algorithm>
#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

using namespace leafshade;
using namespace leafshade::testing;
using ::testing::ElementsAreArray;

namespace {

// Without an explicit pixel rectangle the frame is multiplied by the scale: {0, 0, 1280, 720} at
// scale 2 gets a pixelFrame of {0, 0, 2560, 1440}. At scale 1 the two rectangles are equal, which
// is how the XWayland screens below are given.
Screen at(std::string name, ScreenRect frame, double scale = 1.0, std::optional<ScreenRect> pixels = {}) {
    return Screen{.name = std::move(name),
                  .frame = frame,
                  .scale = scale,
                  .pixelFrame = pixels.value_or(ScreenRect{frame.x * scale, frame.y * scale,
                                                           frame.width * scale, frame.height * scale})};
}

// Model and serial are built from the connector, so the test can work out the identity a screen
// should carry from its new name alone.
MutterMonitor mutter(std::string connector, ScreenRect area, double scale = 1.0) {
    return {connector, "DEL", "DELL " + connector, "SN-" + connector, area, scale};
}

// One layout as both sides report it. A screen that no monitor matches is expected under the name
// it came with, so names has an entry for each screen, not for each monitor.
struct NamingCase {
    const char* what;
    std::vector<Screen> screens;
    std::vector<MutterMonitor> monitors;
    // The names the screens take, in the screens' order.
    std::vector<std::string> names;
};

// GoogleTest finds this by argument-dependent lookup and prints the description for a failing
// case; without it the struct would be dumped as raw bytes.
void PrintTo(const NamingCase& test, std::ostream* out) {
    *out << test.what;
}

class MutterNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(MutterNaming, NamesEachScreenByTheMonitorWhereItLies) {
    auto const& test = GetParam();
    auto const named = namedAfterMutter(test.screens, test.monitors);
    std::vector<std::string> names;
    for (auto const& screen : named)
        names.push_back(screen.name);
    // This compares length and order too, so a dropped, added or reordered screen fails here as
    // well as a wrong name.
    EXPECT_THAT(names, ElementsAreArray(test.names));
    for (size_t i = 0; i < named.size(); ++i) {
        // Nothing but the identity changes; a renamed screen carries all of
        // Mutter's, a screen left alone keeps its own.
        EXPECT_EQ(named[i].frame, test.screens[i].frame);
        EXPECT_EQ(named[i].pixelFrame, test.screens[i].pixelFrame);
        // Renaming is judged from the result: a name equal to some connector must come with that
        // monitor's model and serial. In the case where the screens are already called Meta-0 and
        // Meta-1 the name stays the same, yet the identity still has to be filled in.
        bool const isRenamed = std::ranges::any_of(
            test.monitors, [&](const MutterMonitor& monitor) { return monitor.connector == named[i].name; });
        EXPECT_EQ(named[i].model, isRenamed ? "DELL " + named[i].name : test.screens[i].model);
        EXPECT_EQ(named[i].serial, isRenamed ? "SN-" + named[i].name : test.screens[i].serial);
    }
}

// The numbers behind the scaled layouts: with a largest scale of 2, the monitor at x 1280 appears
// in XWayland at 2560 and its 1920x1080 as 3840x2160. A largest scale of 1.5 is rounded up to 2,
// so x 1280 again becomes 2560, while Meta-0 keeps 1280x720 and sizes alone cannot be relied on.
// At 1.25, 1366x768 gives an area of 1092.8x614.4, which has to match the whole numbers 1093x614.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MutterNaming,
    ::testing::Values(
        NamingCase{"side by side, Mutter listing them in another order",
                   {at("XWAYLAND0", {0, 0, 1920, 1080}), at("XWAYLAND1", {1920, 0, 1280, 1024})},
                   {mutter("HDMI-1", {1920, 0, 1280, 1024}), mutter("DP-1", {0, 0, 1920, 1080})},
                   {"DP-1", "HDMI-1"}},
        NamingCase{"one above the other, same size",
                   {at("XWAYLAND0", {0, 1080, 1920, 1080}), at("XWAYLAND1", {0, 0, 1920, 1080})},
                   {mutter("DP-1", {0, 0, 1920, 1080}), mutter("DP-2", {0, 1080, 1920, 1080})},
                   {"DP-2", "DP-1"}},
        NamingCase{"the extension's monitors at scale 2, in points",
                   {at("GNOME Shell monitor 0", {0, 0, 1280, 720}, 2),
                    at("GNOME Shell monitor 1", {1280, 0, 1920, 1080}, 1)},
                   {mutter("eDP-1", {0, 0, 1280, 720}, 2), mutter("DP-1", {1280, 0, 1920, 1080})},
                   {"eDP-1", "DP-1"}},
        NamingCase{"XWayland in device pixels of the largest scale",
                   {at("XWAYLAND0", {0, 0, 2560, 1440}), at("XWAYLAND1", {2560, 0, 3840, 2160})},
                   {mutter("eDP-1", {0, 0, 1280, 720}, 2), mutter("DP-1", {1280, 0, 1920, 1080})},
                   {"eDP-1", "DP-1"}},
        NamingCase{"XWayland scaled by the largest scale rounded up, sizes its own (GNOME 48, 150 %)",
                   {at("Meta-0", {0, 0, 1280, 720}), at("Meta-1", {2560, 0, 2560, 1440})},
                   {mutter("Meta-0", {0, 0, 1280, 720}), mutter("Meta-1", {1280, 0, 1280, 720}, 1.5)},
                   {"Meta-0", "Meta-1"}},
        NamingCase{"a fractional scale's area rounded by XWayland",
                   {at("XWAYLAND0", {0, 0, 1093, 614})},
                   {mutter("eDP-1", {0, 0, 1366 / 1.25, 768 / 1.25}, 1.25)},
                   {"eDP-1"}},
        NamingCase{"a screen Mutter does not have keeps its name; a monitor XWayland lacks names none",
                   {at("XWAYLAND0", {0, 0, 1920, 1080}), at("XWAYLAND1", {1920, 0, 1024, 768})},
                   {mutter("DP-1", {0, 0, 1920, 1080}), mutter("DP-2", {3840, 0, 1920, 1080})},
                   {"DP-1", "XWAYLAND1"}},
        NamingCase{"a mirrored pair: one monitor per screen",
                   {at("XWAYLAND0", {0, 0, 1920, 1080}), at("XWAYLAND1", {0, 0, 1920, 1080})},
                   {mutter("DP-1", {0, 0, 1920, 1080}), mutter("HDMI-1", {0, 0, 1920, 1080})},
                   {"DP-1", "HDMI-1"}},
        NamingCase{"Mutter not on the bus", {at("XWAYLAND0", {0, 0, 1920, 1080})}, {}, {"XWAYLAND0"}}),
    [](const auto& param) {
        // GoogleTest accepts only letters, digits and underscores here and needs the names to be
        // unique, so two descriptions must differ in more than punctuation.
        std::string name;
        for (char c : std::string(param.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        // The cast above matters because isalnum is undefined for a negative char.
        return name;
    });

class FakeMutter final : public MutterMonitorSource {
public:
    std::vector<MutterMonitor> current;
    std::vector<MutterMonitor> monitors() const override { return current; }
    Subscription onMonitorsChange(std::function<void()> handler) override {
        return m_changed.connect(std::move(handler));
    }
    void change(std::vector<MutterMonitor> monitors) {
        // The list is stored before the signal goes out, so a handler that reads monitors() back
        // sees the new one.
        current = std::move(monitors);
        m_changed.emit();
    }

private:
    Signal<> m_changed;
};

// Mutter's news and XWayland's come separately, in either order: each one
// is a change of the named screens, so the list is right once both came.
TEST(MutterNamedScreens, FollowsEitherSide) {
    FakeScreenService xwayland;
    FakeMutter mutterMonitors;
    // Declared after both fakes it refers to, so it is destroyed before them.
    MutterNamedScreens named(xwayland, mutterMonitors);
    int changes = 0;
    auto observation = named.onScreenParametersChange([&] { ++changes; });

    xwayland.change({at("XWAYLAND0", {0, 0, 1920, 1080})});
    // Mutter has reported no monitors yet, so the screen keeps its own name.
    EXPECT_EQ(named.screens().at(0).name, "XWAYLAND0");
    mutterMonitors.change({mutter("DP-1", {0, 0, 1920, 1080})});
    EXPECT_EQ(named.screens().at(0).name, "DP-1");
    EXPECT_EQ(named.screens().at(0).make, "DEL");
    // One notification for each side's change; the second came from Mutter alone, with XWayland's
    // list untouched.
    EXPECT_EQ(changes, 2);
}

} // namespace
