#include "App/StatusReport.h"
#include "State/AppState.h"
#include "support/RecordingPreferencesStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace leafshade;
using leafshade::testing::RecordingPreferencesStore;

namespace {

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
    state.isScheduleActive().set(false);
    FixedOverlay overlay;

    auto report = StatusReport::capture(state, &overlay);
    EXPECT_TRUE(report.userEnabled);
    EXPECT_FALSE(report.effectiveVisible);
    EXPECT_EQ(report.statusText, "Paused by schedule");
    EXPECT_EQ(report.presetID, "classic-matte");
    EXPECT_EQ(report.intensity, 0.3f);
    EXPECT_EQ(report.hotKeyError, "Shortcut taken");
    EXPECT_EQ(report.overlay, (OverlayStatus{2, "no compositor"}));
    EXPECT_EQ(StatusReport::fromJson(report.toJson()), report);

    auto headless = StatusReport::capture(state, nullptr);
    EXPECT_EQ(headless.overlay, std::nullopt);
    EXPECT_EQ(headless.toJson()["overlayWindowCount"], nullptr);
    EXPECT_EQ(StatusReport::fromJson(headless.toJson()), headless);
    EXPECT_NE(headless.toText().find("overlayWindows: unknown\n"), std::string::npos);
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
         }) {
        auto bad = good;
        bad[key] = value;
        EXPECT_EQ(StatusReport::fromJson(bad), std::nullopt) << key;
        bad.erase(key);
        if (key != "hotKeyError" && key != "overlayWindowCount") {
            EXPECT_EQ(StatusReport::fromJson(bad), std::nullopt) << key << " missing";
        }
    }
    EXPECT_EQ(StatusReport::fromJson(nlohmann::json::array()), std::nullopt);
}

} // namespace
