/*
 * Takes snapshots of an AppState and an optional overlay provider, and checks them as values, as
 * JSON and as text. The first test leads one state through three captures: fully set, without a
 * provider, and with its optional parts cleared. The second damages the JSON of a good report one
 * field at a time. fromJson gives nullopt for what it refuses, so comparing its result with a
 * report also fails when nothing could be read.
 */
#include "App/StatusReport.h"
#include "State/AppState.h"
#include "support/RecordingPreferencesStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace leafshade;
using leafshade::testing::RecordingPreferencesStore;

namespace {

// Supplies values that AppState does not hold, so they can reach the report only through the
// provider.
class FixedOverlay final : public OverlayStatusProvider {
public:
    OverlayStatus overlayStatus() const override { return {2, "no compositor"}; }
};

TEST(StatusReport, CapturesTheStateAndTheOverlayAndSurvivesJson) {
    RecordingPreferencesStore store;
    AppState state(store);
    state.setUserEnabled(true);
    state.setIntensity(0.3f);
    state.hotKeyError().set("Shortcut taken");
    // The user's switch is on but the schedule is inactive. That makes effectiveVisible false and
    // the status text "Paused by schedule", even though a shortcut error is set as well.
    state.isScheduleActive().set(false);
    // Added before Chat but expected after it in the report. The tab inside the name goes out
    // unescaped in the text form, so there only the first tab of a line separates the id from the
    // name.
    state.addExcludedApplication({"org.example.Game", "Game\tof Life", std::nullopt});
    state.addExcludedApplication({"org.example.Chat", "Chat", "file:///usr/share/applications/chat.desktop"});
    state.setFrontmostBundleIdentifier("org.example.Editor");
    FixedOverlay overlay;

    auto report = StatusReport::capture(state, &overlay);
    EXPECT_TRUE(report.userEnabled);
    EXPECT_FALSE(report.effectiveVisible);
    EXPECT_EQ(report.statusText, "Paused by schedule");
    EXPECT_EQ(report.presetID, "classic-matte");
    EXPECT_EQ(report.intensity, 0.3f);
    EXPECT_EQ(report.hotKeyError, "Shortcut taken");
    EXPECT_EQ(report.overlay, (OverlayStatus{2, "no compositor"}));
    EXPECT_EQ(report.frontmostApplication, "org.example.Editor");
    EXPECT_EQ(report.toJson()["excludedApplications"],
              nlohmann::json::parse(R"([{"id": "org.example.Chat", "name": "Chat"},
                                        {"id": "org.example.Game", "name": "Game\tof Life"}])"));
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);
    // Searches for the three lines as one run, which checks their order and that nothing stands
    // between them.
    EXPECT_NE(report.toText().find("frontmostApplication: org.example.Editor\n"
                                   "excludedApplication: org.example.Chat\tChat\n"
                                   "excludedApplication: org.example.Game\tGame\tof Life\n"),
              std::string::npos);

    // Without a provider the window count is null in JSON and "unknown" in the text. A 0 would
    // wrongly claim that there are no windows.
    auto headless = StatusReport::capture(state, nullptr);
    EXPECT_EQ(headless.overlay, std::nullopt);
    EXPECT_EQ(headless.toJson()["overlayWindowCount"], nullptr);
    EXPECT_EQ(StatusReport::fromJson(headless.toJson()), headless);
    EXPECT_NE(headless.toText().find("overlayWindows: unknown\n"), std::string::npos);

    // With the list empty and no application in front, the text says "none" for both, while JSON
    // keeps them apart as an empty array and null.
    state.removeExcludedApplication("org.example.Chat");
    state.removeExcludedApplication("org.example.Game");
    state.setFrontmostBundleIdentifier(std::nullopt);
    auto empty = StatusReport::capture(state, nullptr);
    EXPECT_EQ(empty.toJson()["frontmostApplication"], nullptr);
    EXPECT_EQ(empty.toJson()["excludedApplications"], nlohmann::json::array());
    EXPECT_NE(empty.toText().find("frontmostApplication: none\nexcludedApplications: none\n"),
              std::string::npos);
}

TEST(StatusReport, RefusesMissingOrMistypedFields) {
    RecordingPreferencesStore store;
    AppState state(store);
    auto good = StatusReport::capture(state, nullptr).toJson();
    for (auto const& [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"userEnabled", "yes"},
             {"intensity", "0.2"},
             {"hotKeyBinding", "control-p"},
             {"hotKeyError", 3},
             {"overlayWindowCount", "two"},
             {"frontmostApplication", 5},
             {"excludedApplications", "org.example.Game"},
             {"excludedApplications", nlohmann::json::parse(R"([{"id": 1, "name": "Game"}])")},
             {"excludedApplications", nlohmann::json::parse(R"([{"id": "org.example.Game"}])")},
         }) {
        // Works on a copy, so the damage of one row does not carry over to the next.
        auto bad = good;
        bad[key] = value;
        EXPECT_EQ(StatusReport::fromJson(bad), std::nullopt) << key;
        // Second half of the row: the same field is now absent and no longer mistyped. For the
        // four optional keys only the wrong type is tested.
        bad.erase(key);
        // Optional, or sent only by newer instances.
        if (key != "hotKeyError" && key != "overlayWindowCount" && key != "frontmostApplication" &&
            key != "excludedApplications") {
            EXPECT_EQ(StatusReport::fromJson(bad), std::nullopt) << key << " missing";
        }
    }
    // Valid JSON whose top level is not an object is refused like any other bad report.
    EXPECT_EQ(StatusReport::fromJson(nlohmann::json::array()), std::nullopt);
}

} // namespace
