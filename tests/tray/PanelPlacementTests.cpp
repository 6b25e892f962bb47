#include "UI/PanelPlacement.h"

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

TEST(PanelPlacement, NoScreensGiveNoPlacement) {
    EXPECT_FALSE(placePanel(panel, QRect(0, 0, 10, 10), {}, {}).has_value());
}

} // namespace
