/*
 * Runs URLs and named requests against a real AppCore built on fake services, and checks what they
 * leave behind. Each test calls start(), which builds the core, subscribes to its state and makes
 * the handlers; requests then go in through openURLs() or ask(). Effects are read back from four
 * places: the state itself, the changes its subscribers saw, the keys written to the store and the
 * lines logged. URLs report a failure only in the log here, while named requests carry it in their
 * answer.
 */
#include "App/AppCore.h"
#include "Instance/InstanceServer.h"
#include "Instance/RequestVocabulary.h"
#include "Support/AppLog.h"
#include "support/FakeHotKeyService.h"
#include "support/FakeOverlayPlatform.h"
#include "support/FakeWorkspace.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScheduleFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using namespace leafshade;
using leafshade::testing::RecordingPreferencesStore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The instance's requests, over a real state and a recording store: the
// URLs it is sent and the named requests go through one table.
class CapturingSink : public LogSink {
public:
    // Only Error gets its own prefix; every other level is recorded as "info: ". The other two
    // texts are dropped, so expectations match on the level and message alone.
    void write(LogLevel level, std::string_view, std::string_view, std::string_view message) override {
        std::scoped_lock lock(mutex);
        lines.push_back(std::string(level == LogLevel::Error ? "error: " : "info: ") + std::string(message));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Members are destroyed in reverse order: the subscriptions go first, then the handlers, then the
// core, and last the fakes the core was given. Keep the fakes declared above core and the tokens
// below it, or one could outlive what it refers to.
struct InstanceRequestsFixture : ::testing::Test {
    RecordingPreferencesStore store;
    leafshade::testing::FakeClock clock{Instant{}};
    leafshade::testing::ManualMainQueue mainQueue;
    leafshade::testing::FakeWallClockTimer timer;
    SystemEventHub events;
    leafshade::testing::FakeScreenService screens;
    leafshade::testing::FakeOverlayHost overlayHost;
    leafshade::testing::FakeHotKeyService hotKeys;
    leafshade::testing::CountingRenderer renderer;
    std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
    leafshade::testing::FakeWorkspace workspace;
    std::unique_ptr<AppCore> core;
    std::optional<InstanceHandlers> handlers;
    std::vector<std::string> changes;
    std::vector<Subscription> tokens;

    // The sink is shared by the whole process, so TearDown() must take it out again or later tests
    // would log into this one's.
    void SetUp() override { AppLog::setSink(sink); }
    void TearDown() override { AppLog::setSink(nullptr); }

    // Kept apart from SetUp() so that a test can put values in the store before the core reads
    // them. Call it before openURLs() or ask(), which both dereference handlers.
    AppState& start() {
        core = std::make_unique<AppCore>(AppServices{.preferences = store,
                                                     .screens = screens,
                                                     .overlayHost = overlayHost,
                                                     .renderTile = renderer.function(),
                                                     .clock = clock,
                                                     .mainQueue = mainQueue,
                                                     .scheduleTimer = timer,
                                                     .systemEvents = events,
                                                     .workspace = &workspace,
                                                     .hotKeys = &hotKeys});
        auto& state = core->appState();
        tokens.push_back(state.userEnabled().subscribe(
            [this](bool on) { changes.push_back(on ? "userEnabled=true" : "userEnabled=false"); }));
        // std::to_string prints six decimals, so 0.3 is recorded as "intensity=0.300000".
        tokens.push_back(state.configuration().subscribe([this](const TextureConfiguration& c) {
            changes.push_back("intensity=" + std::to_string(c.intensity));
        }));
        // Drops whatever was recorded while subscribing, leaving only what the requests change.
        // The store's writes are not cleared, so a test expecting none also covers the start.
        changes.clear();
        handlers = makeInstanceHandlers(*core);
        return state;
    }
    void openURLs(const std::vector<std::string>& urls) { handlers->openURLs(urls); }
    nlohmann::json ask(const InstanceRequest& request) { return answerRequest(*handlers, request); }
};

TEST_F(InstanceRequestsFixture, AppliesEachURLInOrderAndLogsOnlyTheBadOne) {
    auto& state = start();
    // The bad URL stands in the middle to show that it stops neither its neighbours nor their
    // order: the switch goes from off to on, "abc" is logged, and 0.3 is still applied.
    openURLs({"ririvazuvire://toggle", "ririvazuvire://intensity?value=abc",
              "ririvazuvire://intensity?value=0.3"});
    EXPECT_TRUE(*state.userEnabled());
    EXPECT_EQ(state.configuration()->intensity, 0.3f);
    EXPECT_THAT(changes, ElementsAre("userEnabled=true", "intensity=0.300000"));
    EXPECT_THAT(store.writes, ElementsAre("userEnabled", "textureIntensity"));
    EXPECT_THAT(
        sink->lines,
        ElementsAre("error: Ignored URL command: invalidIntensity ririvazuvire://intensity?value=abc"));
}

TEST_F(InstanceRequestsFixture, OnWhileOnChangesAndWritesNothingThenOffWrites) {
    store.set("userEnabled", true);
    auto& state = start();
    openURLs({"ririvazuvire://on"});
    EXPECT_THAT(changes, IsEmpty());
    // The value seeded through set() does not count as a write, so an empty list means neither the
    // start nor the repeated "on" saved anything.
    EXPECT_THAT(store.writes, IsEmpty());
    openURLs({"ririvazuvire://off"});
    EXPECT_FALSE(*state.userEnabled());
    EXPECT_THAT(store.writes, ElementsAre("userEnabled"));
    EXPECT_THAT(sink->lines, IsEmpty());
}

TEST_F(InstanceRequestsFixture, IntensityIsClampedByTheState) {
    auto& state = start();
    openURLs({"ririvazuvire://intensity?value=5"});
    EXPECT_EQ(state.configuration()->intensity, AppState::maximumIntensity);
    openURLs({"ririvazuvire://intensity?value=-1"});
    EXPECT_EQ(state.configuration()->intensity, 0.0f);
    // The store receives the clamped value, 0, not the -1 that was asked for.
    EXPECT_EQ(std::get<double>(*store.object("textureIntensity")), 0.0);
}

TEST_F(InstanceRequestsFixture, EveryErrorCaseIsLoggedByName) {
    auto& state = start();
    // One URL for each error: a foreign scheme, a command without the "//", a parameter whose name
    // differs only in case, and a number that is not finite.
    openURLs({"https://toggle", "ririvazuvire:toggle", "ririvazuvire://intensity?Value=1",
              "ririvazuvire://intensity?value=inf"});
    EXPECT_FALSE(*state.userEnabled());
    EXPECT_THAT(changes, IsEmpty());
    EXPECT_THAT(store.writes, IsEmpty());
    EXPECT_THAT(sink->lines, ElementsAre("error: Ignored URL command: invalidScheme https://toggle",
                                         "error: Ignored URL command: unknownCommand ririvazuvire:toggle",
                                         "error: Ignored URL command: missingIntensity "
                                         "ririvazuvire://intensity?Value=1",
                                         "error: Ignored URL command: invalidIntensity "
                                         "ririvazuvire://intensity?value=inf"));
}

TEST_F(InstanceRequestsFixture, ToggleTwiceAndEmptyList) {
    auto& state = start();
    openURLs({});
    EXPECT_THAT(changes, IsEmpty());
    // The scheme and command match in any case, and the path, query and fragment are ignored, so
    // the second URL is a plain toggle that undoes the first.
    openURLs({"ririvazuvire://toggle", "RIRIVAZUVIRE://Toggle/p?q=1#f"});
    EXPECT_FALSE(*state.userEnabled());
    EXPECT_THAT(changes, ElementsAre("userEnabled=true", "userEnabled=false"));
    // Each toggle is written by itself, even though the pair ends where it began.
    EXPECT_THAT(store.writes, ElementsAre("userEnabled", "userEnabled"));
}

// What a URL does, its request does too, and a request the table cannot
// take is refused with its reason, changing nothing.
struct DispatchCase {
    InstanceRequest request;
    bool isTaken;
    // This and intensity are the state expected after the request, also when it was refused.
    bool userEnabled;
    float intensity;
};

TEST_F(InstanceRequestsFixture, EachRequestIsCarriedOutAndAnswersWithTheStatusItLeft) {
    auto& state = start();
    float const initial = state.configuration()->intensity;
    // The cases share one state, so their order matters: each row starts from what the row above
    // left. The switch goes on, off, on, and the refused 1e300 must leave the 0 that -2 was
    // clamped to.
    const DispatchCase cases[] = {
        {InstanceRequest::named("overlay.on"), true, true, initial},
        {InstanceRequest::named("overlay.toggle"), true, false, initial},
        {InstanceRequest::named("overlay.toggle"), true, true, initial},
        {InstanceRequest::named("overlay.intensity", {static_cast<double>(0.3f)}), true, true, 0.3f},
        // The state clamps what a float holds; beyond that is no intensity.
        {InstanceRequest::named("overlay.intensity", {-2}), true, true, 0.0f},
        {InstanceRequest::named("overlay.intensity", {1e300}), false, true, 0.0f},
        {InstanceRequest::named("overlay.off"), true, false, 0.0f},
    };
    for (auto const& c : cases) {
        auto answer = ask(c.request);
        EXPECT_EQ(answer.value("ok", false), c.isTaken) << answer.dump();
        // A refusal is judged by the state alone; only an accepted request is expected to carry a
        // status.
        if (c.isTaken) {
            EXPECT_EQ(answer["status"]["userEnabled"], c.userEnabled) << answer.dump();
        }
        EXPECT_EQ(*state.userEnabled(), c.userEnabled) << c.request.toJson().dump();
        EXPECT_EQ(state.configuration()->intensity, c.intensity) << c.request.toJson().dump();
    }
}

TEST_F(InstanceRequestsFixture, RequestsOutOfShapeAreRefusedAsBadInput) {
    auto& state = start();
    // In turn: an argument where none is taken, none where one is needed, a number given as text,
    // one argument too many, and an object in place of the list.
    for (auto const& request :
         {InstanceRequest::named("overlay.on", {true}), InstanceRequest::named("overlay.intensity"),
          InstanceRequest::named("overlay.intensity", {"0.2"}),
          InstanceRequest::named("overlay.intensity", {0.1, 0.2}),
          InstanceRequest::named("overlay.intensity", nlohmann::json::object())}) {
        auto answer = ask(request);
        // The defaults are the opposite of what is expected, so an answer lacking either key fails
        // too.
        EXPECT_FALSE(answer.value("ok", true)) << answer.dump();
        EXPECT_TRUE(answer.value("badInput", false)) << answer.dump();
    }
    // An unknown name is told apart from bad arguments. Comparing the whole object also proves
    // that badInput is absent.
    auto misspelt = ask(InstanceRequest::named("overlay.onn"));
    EXPECT_EQ(misspelt,
              (nlohmann::json{{"ok", false},
                              {"unknownCommand", true},
                              {"error", "this Leafshade does not know the command \"overlay.onn\""}}));
    // Checked once for all the refusals: had "overlay.on" with its extra argument been carried
    // out, the switch would now be on.
    EXPECT_FALSE(*state.userEnabled());
    EXPECT_THAT(store.writes, IsEmpty());
}

} // namespace
