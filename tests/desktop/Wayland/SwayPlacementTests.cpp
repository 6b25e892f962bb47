/*
 * Hands canned JSON replies to SwayPlacement's static functions and compares the areas and the
 * command text they return, so no running compositor is needed.
 */
#include "Wayland/SwayPlacement.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace leafshade {
namespace {

// What sway's GET_WORKSPACES answers: each output's shown workspace is laid
// out inside what the bars on it leave free; the others are not shown.
TEST(SwayPlacement, FreeAreasAreTheShownWorkspaces) {
    std::string const reply = R"([
        {"num": 1, "name": "1", "visible": true, "focused": false, "output": "HEADLESS-1",
         "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}},
        {"num": 2, "name": "2", "visible": true, "focused": true, "output": "HEADLESS-2",
         "rect": {"x": 1920, "y": 30, "width": 1280, "height": 690}},
        {"num": 3, "name": "3", "visible": false, "focused": false, "output": "HEADLESS-2",
         "rect": {"x": 1920, "y": 0, "width": 1280, "height": 720}},
        {"num": 4, "name": "4", "visible": true, "output": "HEADLESS-3"},
        {"num": 5, "name": "5", "visible": true, "rect": {"x": 0, "y": 0, "width": 0, "height": 0}}
    ])";
    // Workspace 3 drops out because it is not visible, 4 because it has no rect, 5 because its
    // rect is 0 by 0. Order follows the reply.
    EXPECT_EQ(SwayPlacement::visibleWorkspaceAreas(reply),
              (std::vector<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 30, 1280, 690)}));
}

TEST(SwayPlacement, AnAnswerThatIsNoListGivesNoAreas) {
    // Covers empty text, text cut short, an object, a list of numbers and null: each gives an
    // empty vector, not an exception.
    for (auto const* reply : {"", "{", R"({"success": false})", "[1, 2]", "null"})
        EXPECT_TRUE(SwayPlacement::visibleWorkspaceAreas(reply).empty()) << reply;
}

TEST(SwayPlacement, TheCommandMovesOnlyThisProgramsWindowOfThatTitle) {
    // Sway reads the title as a regular expression, so ^ and $ keep a longer title that contains
    // the word from matching.
    EXPECT_EQ(SwayPlacement::command(4242, "Leafshade", QPoint(2878, 30)),
              R"([pid=4242 title="^Leafshade$"] floating enable, move absolute position 2878 px 30 px)");
}

} // namespace
} // namespace leafshade
