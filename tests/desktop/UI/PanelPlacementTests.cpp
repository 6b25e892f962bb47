#include "UI/PanelPlacement.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace leafshade;

namespace {

QSize const panel(320, 400);

// A 1920x1080 screen with a 30 px bar reserved on one edge.
ScreenArea screenWithBar(QRect geometry, ScreenEdge bar, int thickness = 30) {
    QRect available = geometry;
    switch (bar) {
    case ScreenEdge::top:
        available.setTop(geometry.top() + thickness);
        break;
    case ScreenEdge::bottom:
        available.setBottom(geometry.bottom() - thickness);
        break;
    case ScreenEdge::left:
        available.setLeft(geometry.left() + thickness);
        break;
    case ScreenEdge::right:
        available.setRight(geometry.right() - thickness);
        break;
    }
    return {geometry, available};
}

struct Case {
    std::string name;
    std::vector<ScreenArea> screens;
    std::optional<QRect> item;
    QPoint pointer;
    QSize panelSize;
    QRect expected;
    ScreenEdge edge;
};

void PrintTo(Case const& c, std::ostream* out) {
    *out << c.name;
}

class PanelPlacementTest : public testing::TestWithParam<Case> {};

TEST_P(PanelPlacementTest, HangsFromTheItemInsideTheScreen) {
    auto const& c = GetParam();
    auto placement = placePanel(c.panelSize, c.item, c.pointer, c.screens);
    ASSERT_TRUE(placement.has_value());
    auto const& frame = placement->frame;
    EXPECT_TRUE(frame == c.expected) << "got " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                     << frame.height();
    EXPECT_EQ(placement->edge, c.edge);
    // Whatever the case, the panel never leaves the available area of one
    // screen.
    bool const isInsideOneScreen = std::ranges::any_of(
        c.screens, [&](ScreenArea const& screen) { return screen.availableGeometry.contains(frame); });
    EXPECT_TRUE(isInsideOneScreen);
}

QRect const single(0, 0, 1920, 1080);
// Qt's logical layout of a 1920x1080 screen at scale 1 with a 1920x1080
// screen at scale 1.5 to its right: 1280x720 logical pixels from x = 1920.
QRect const left(0, 0, 1920, 1080);
QRect const right(1920, 0, 1280, 720);

INSTANTIATE_TEST_SUITE_P(
    Placements, PanelPlacementTest,
    testing::Values(
        // Tray at the top right: the panel hangs below the bar, centred on the
        // item but pushed back from the right border.
        Case{"TopBarNearCorner",
             {screenWithBar(single, ScreenEdge::top)},
             QRect(1880, 4, 22, 22),
             {},
             panel,
             QRect(1600, 30, 320, 400),
             ScreenEdge::top},
        // Centred when there is room.
        Case{"TopBarMiddle",
             {screenWithBar(single, ScreenEdge::top)},
             QRect(950, 4, 20, 22),
             {},
             panel,
             QRect(799, 30, 320, 400),
             ScreenEdge::top},
        // Tray at the bottom: the panel's bottom edge sits on the bar.
        Case{"BottomBar",
             {screenWithBar(single, ScreenEdge::bottom)},
             QRect(1800, 1054, 22, 22),
             {},
             panel,
             QRect(1600, 650, 320, 400),
             ScreenEdge::bottom},
        // Vertical bars: beside the bar, centred on the item vertically.
        Case{"LeftBar",
             {screenWithBar(single, ScreenEdge::left)},
             QRect(4, 500, 22, 22),
             {},
             panel,
             QRect(30, 310, 320, 400),
             ScreenEdge::left},
        Case{"RightBar",
             {screenWithBar(single, ScreenEdge::right)},
             QRect(1894, 1040, 22, 22),
             {},
             panel,
             QRect(1570, 680, 320, 400),
             ScreenEdge::right},
        // No reserved space (a tray that sets no strut): clear of the item.
        Case{"TopTrayWithoutStrut",
             {{single, single}},
             QRect(1880, 0, 24, 24),
             {},
             panel,
             QRect(1600, 24, 320, 400),
             ScreenEdge::top},
        // No item geometry (a host that reports none): the pointer anchors.
        Case{"PointerWhenNoItemGeometry",
             {screenWithBar(single, ScreenEdge::top)},
             std::nullopt,
             QPoint(1000, 10),
             panel,
             QRect(840, 30, 320, 400),
             ScreenEdge::top},
        // A click low on a top bar near its left end is nearer the left
        // border than the top one: the bar still decides.
        Case{"PointerLowOnTheBarNearTheCorner",
             {screenWithBar(single, ScreenEdge::top)},
             std::nullopt,
             QPoint(14, 25),
             panel,
             QRect(0, 30, 320, 400),
             ScreenEdge::top},
        Case{"PointerWhenItemGeometryIsEmpty",
             {screenWithBar(single, ScreenEdge::bottom)},
             QRect(),
             QPoint(100, 1070),
             panel,
             QRect(0, 650, 320, 400),
             ScreenEdge::bottom},
        // Two screens of different scale: the panel stays on the screen of
        // the item, in that screen's logical size.
        Case{"SecondScreenAtScale1_5",
             {screenWithBar(left, ScreenEdge::top), screenWithBar(right, ScreenEdge::top, 20)},
             QRect(3170, 2, 16, 16),
             {},
             panel,
             QRect(2880, 20, 320, 400),
             ScreenEdge::top},
        // An item at the right border of the first screen does not spill the
        // panel onto the second.
        Case{"FirstScreenNextToSecond",
             {screenWithBar(left, ScreenEdge::top), screenWithBar(right, ScreenEdge::top, 20)},
             QRect(1880, 2, 18, 18),
             {},
             panel,
             QRect(1600, 30, 320, 400),
             ScreenEdge::top},
        // A tray at the bottom of the smaller second screen: its own bottom.
        Case{"SecondScreenBottom",
             {screenWithBar(left, ScreenEdge::bottom), screenWithBar(right, ScreenEdge::bottom, 20)},
             std::nullopt,
             QPoint(2000, 710),
             panel,
             QRect(1920, 300, 320, 400),
             ScreenEdge::bottom},
        // A panel taller than the screen is cut to the available height (the
        // window scrolls).
        Case{"TallerThanTheScreen",
             {screenWithBar(right, ScreenEdge::top, 20)},
             QRect(3000, 2, 16, 16),
             {},
             QSize(320, 900),
             QRect(2847, 20, 320, 700),
             ScreenEdge::top},
        // A Wayland host's point at the top of its bottom bar on a
        // 1280x720 screen whose reservations the toolkit does not know: a
        // tall panel ends on the bar's edge and gets only the room above it
        // (it scrolls), a short one sits on the bar.
        Case{"TallerThanTheRoomAboveAnUnreservedBottomBar",
             {{right, right}},
             std::nullopt,
             QPoint(3120, 676),
             QSize(320, 900),
             QRect(2880, 0, 320, 676),
             ScreenEdge::bottom},
        Case{"OnAnUnreservedBottomBar",
             {{right, right}},
             std::nullopt,
             QPoint(3120, 676),
             panel,
             QRect(2880, 276, 320, 400),
             ScreenEdge::bottom},
        // An anchor off every screen (a stale item position) uses the
        // nearest screen and its nearest edge.
        Case{"AnchorBesideTheScreens",
             {screenWithBar(single, ScreenEdge::top)},
             QRect(2000, 5, 10, 10),
             {},
             panel,
             QRect(1600, 30, 320, 400),
             ScreenEdge::right}),
    [](testing::TestParamInfo<Case> const& param) { return param.param.name; });

// The docks' reservations, per monitor, in the toolkit's logical
// coordinates: two 1920x1080 monitors side by side, the right one at scale
// 1.5 (1280x720 logical from x = 1920), one bar or dock on each edge.
struct WorkAreaCase {
    std::string name;
    std::vector<EdgeReservation> reservations;
    QRect leftArea;
    QRect rightArea;
};

void PrintTo(WorkAreaCase const& c, std::ostream* out) {
    *out << c.name;
}

class MonitorWorkAreaTest : public testing::TestWithParam<WorkAreaCase> {};

QSize const xScreen(3840, 1080);
QRect const leftDevice(0, 0, 1920, 1080);
QRect const rightDevice(1920, 0, 1920, 1080);
double const rightScale = 1.5;

EdgeReservation topBar(int height, int startX, int endX) {
    return {.top = height, .topStartX = startX, .topEndX = endX};
}
EdgeReservation bottomBar(int height, int startX, int endX) {
    return {.bottom = height, .bottomStartX = startX, .bottomEndX = endX};
}
EdgeReservation leftDock(int width, int startY, int endY) {
    return {.left = width, .leftStartY = startY, .leftEndY = endY};
}
EdgeReservation rightDock(int width, int startY, int endY) {
    return {.right = width, .rightStartY = startY, .rightEndY = endY};
}

TEST_P(MonitorWorkAreaTest, EachMonitorLosesOnlyWhatReachesIntoIt) {
    auto const& c = GetParam();
    auto const leftFree = logicalRect(monitorWorkArea(leftDevice, xScreen, c.reservations), left, 1.0);
    auto const rightFree =
        logicalRect(monitorWorkArea(rightDevice, xScreen, c.reservations), right, rightScale);
    EXPECT_TRUE(leftFree == c.leftArea) << "left: " << leftFree.x() << "," << leftFree.y() << " "
                                        << leftFree.width() << "x" << leftFree.height();
    EXPECT_TRUE(rightFree == c.rightArea) << "right: " << rightFree.x() << "," << rightFree.y() << " "
                                          << rightFree.width() << "x" << rightFree.height();
}

INSTANTIATE_TEST_SUITE_P(
    Reservations, MonitorWorkAreaTest,
    testing::Values(
        WorkAreaCase{"None", {}, left, right},
        // A 27 px top bar on the left monitor only (Xfce's panel on the
        // primary monitor): _NET_WORKAREA would take it off both.
        WorkAreaCase{"TopBarOnTheLeftOnly", {topBar(27, 0, 1919)}, QRect(0, 27, 1920, 1053), right},
        // The same bar on the right monitor: 27 device pixels are 18 logical.
        WorkAreaCase{"TopBarOnTheScaledMonitor", {topBar(27, 1920, 3839)}, left, QRect(1920, 18, 1280, 702)},
        WorkAreaCase{
            "TopBarAcrossBoth", {topBar(27, 0, 3839)}, QRect(0, 27, 1920, 1053), QRect(1920, 18, 1280, 702)},
        WorkAreaCase{"BottomBarOnTheRight", {bottomBar(42, 1920, 3839)}, left, QRect(1920, 0, 1280, 692)},
        WorkAreaCase{"LeftDock", {leftDock(48, 0, 1079)}, QRect(48, 0, 1872, 1080), right},
        // A dock on the right edge of the X screen is on the right monitor.
        WorkAreaCase{"RightDock", {rightDock(60, 0, 1079)}, left, QRect(1920, 0, 1240, 720)},
        WorkAreaCase{
            "OneOnEachEdge",
            {topBar(30, 0, 1919), leftDock(48, 0, 1079), bottomBar(45, 1920, 3839), rightDock(60, 0, 1079)},
            QRect(48, 30, 1872, 1050),
            QRect(1920, 0, 1240, 690)},
        // Two bars on one edge: the deeper one counts.
        WorkAreaCase{"TwoBarsOnOneEdge",
                     {topBar(24, 0, 1919), topBar(40, 100, 400)},
                     QRect(0, 40, 1920, 1040),
                     right}),
    [](testing::TestParamInfo<WorkAreaCase> const& param) { return param.param.name; });

// Monitors stacked vertically: a bar at the top of the lower one reserves,
// from the X screen's top edge, the whole upper monitor and a strip of its
// own. The upper monitor keeps all of its area.
TEST(MonitorWorkArea, ABarOfTheLowerMonitorDoesNotSwallowTheUpperOne) {
    QSize const tall(1920, 2160);
    std::vector<EdgeReservation> const bars{topBar(1080 + 30, 0, 1919)};
    EXPECT_TRUE(monitorWorkArea(QRect(0, 0, 1920, 1080), tall, bars) == QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(monitorWorkArea(QRect(0, 1080, 1920, 1080), tall, bars) == QRect(0, 1110, 1920, 1050));
}

// From reservations to the panel's place, at scale 1.5 on the right
// monitor: below its bar and clear of the item, never over the bar because
// the click was near its top, and only as tall as the monitor allows.
TEST(PanelPlacement, HangsBelowTheBarOfTheMonitorUnderTheItem) {
    std::vector<EdgeReservation> const bars{topBar(27, 0, 1919), topBar(27, 1920, 3839)};
    std::vector<ScreenArea> const screens{
        {left, logicalRect(monitorWorkArea(leftDevice, xScreen, bars), left, 1.0)},
        {right, logicalRect(monitorWorkArea(rightDevice, xScreen, bars), right, rightScale)},
    };
    // Clicks at the bar's top, middle and bottom (no item geometry): the
    // same place each time.
    for (int y : {1, 8, 16}) {
        auto placement = placePanel(QSize(320, 544), std::nullopt, QPoint(3100, y), screens);
        ASSERT_TRUE(placement.has_value());
        EXPECT_TRUE(placement->frame == QRect(2880, 18, 320, 544)) << "click at y " << y;
    }
    // An embedded icon on the scaled monitor is reported 22 logical pixels
    // tall (its device size), reaching below the bar: the bar, not the
    // reported size, says where the item ends.
    auto below = placePanel(QSize(320, 544), QRect(3090, 1, 22, 22), {}, screens);
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->frame.top(), 18);
    // Taller than the monitor: cut to it, below the bar.
    auto tall = placePanel(QSize(320, 800), std::nullopt, QPoint(3100, 5), screens);
    ASSERT_TRUE(tall.has_value());
    EXPECT_TRUE(tall->frame == QRect(2880, 18, 320, 702));
}

TEST(PanelPlacement, WithoutAnAnchorCentresOnThePrimaryMonitor) {
    std::vector<ScreenArea> const screens{
        {left, QRect(0, 27, 1920, 1053)},
        {right, QRect(1920, 18, 1280, 702)},
    };
    auto placement = centrePanel(QSize(320, 544), screens, 0);
    ASSERT_TRUE(placement.has_value());
    EXPECT_TRUE(placement->frame == QRect(800, 281, 320, 544));
    auto second = centrePanel(QSize(320, 800), screens, 1);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->frame == QRect(2400, 18, 320, 702));
    EXPECT_FALSE(centrePanel(panel, {}, 0).has_value());
}

// With nothing clicked yet, the panel hangs from the far end of the bar the
// primary screen reserves most of, where trays sit, and lands against that
// bar there.
TEST(PanelPlacement, WithNothingClickedHangsFromTheFarEndOfTheBar) {
    struct {
        char const* name;
        ScreenArea screen;
        QRect expected;
    } const cases[] = {
        {"top", screenWithBar(single, ScreenEdge::top), QRect(1600, 30, 320, 400)},
        {"bottom", screenWithBar(single, ScreenEdge::bottom), QRect(1600, 650, 320, 400)},
        {"left", screenWithBar(single, ScreenEdge::left), QRect(30, 680, 320, 400)},
        {"right", screenWithBar(single, ScreenEdge::right), QRect(1570, 680, 320, 400)},
        // A thin dock at the bottom and the panel with the tray at the top.
        {"deepest", {single, QRect(0, 30, 1920, 1040)}, QRect(1600, 30, 320, 400)},
    };
    for (auto const& c : cases) {
        std::vector<ScreenArea> const screens{c.screen};
        auto const tray = trayEndOfBar(screens);
        ASSERT_TRUE(tray.has_value()) << c.name;
        auto const placement = placePanel(panel, std::nullopt, *tray, screens);
        ASSERT_TRUE(placement.has_value()) << c.name;
        EXPECT_TRUE(placement->frame == c.expected)
            << c.name << ": got " << placement->frame.x() << "," << placement->frame.y();
    }
    // The bar on the second screen when the primary one has none.
    std::vector<ScreenArea> const barOnSecond{{left, left}, screenWithBar(right, ScreenEdge::top, 20)};
    auto const second = trayEndOfBar(barOnSecond, 0);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(right.contains(*second) && second->y() < 20) << second->x() << "," << second->y();
    // Nothing reserved (no bar, or one the toolkit does not know of): none.
    std::vector<ScreenArea> const bare{{single, single}};
    EXPECT_FALSE(trayEndOfBar(bare).has_value());
    EXPECT_FALSE(trayEndOfBar({}).has_value());
}

TEST(PanelPlacement, NoScreensGiveNoPlacement) {
    EXPECT_FALSE(placePanel(panel, QRect(0, 0, 10, 10), {}, {}).has_value());
}

} // namespace
