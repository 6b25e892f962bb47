/*
 * Runs the schedule controller against a fake clock, a hand-run main queue, a fake timer and an
 * event hub, and checks the gate it writes into the app state. Creating the controller, changing
 * the configuration and posting a system event each evaluate at once, while a timer firing only
 * queues a task that evaluates when the queue is run. An evaluation reads the fake clock, writes
 * the gate and leaves the timer armed for the next transition, or idle if there is none. The clock
 * must therefore be set before the event or the queue run it should affect.
 */
#include "App/AppCore.h"
#include "Automation/ScheduleController.h"
#include "State/AppState.h"
#include "support/FakeHotKeyService.h"
#include "support/FakeOverlayPlatform.h"
#include "support/FakeWorkspace.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScheduleFakes.h"
#include "support/ScopedIcuDefaults.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace leafshade;
using namespace leafshade::testing;
using namespace std::chrono;

namespace {

// Berlin is UTC+1 in January, so local hh:mm is (hh-1):mm UTC.
Instant berlin(unsigned d, int h, int mi = 0, int s = 0) {
    // Hour 0 gives hours(-1), which lands correctly on the previous UTC day: berlin(10, 0) is
    // 23:00 UTC on the 9th.
    return sys_days(year(2024) / January / day(d)) + hours(h - 1) + minutes(mi) + seconds(s);
}

// Tests hold the controller in a local variable, so it is destroyed before the fakes it was given,
// which live as long as the fixture.
class ScheduleControllerTests : public ::testing::Test {
protected:
    std::shared_ptr<ScheduleController> makeController() {
        return ScheduleController::create(
            state, {.clock = clock, .mainQueue = mainQueue, .timer = timer, .systemEvents = events});
    }
    // Adds 09:00-17:00 and switches the schedule on.
    void useOfficeHours() {
        // Minutes of the local day: 540 is 9 * 60 and 1020 is 17 * 60. These are two separate
        // changes, so with a controller already running each one would be evaluated.
        state->addScheduleInterval(540, 1020);
        state->setScheduleEnabled(true);
    }
    // Lets the fake timer reach its deadline, as the platform would.
    void advanceToDeadlineAndFire() {
        // Guards the dereference below. A fatal failure here leaves only this helper, and the
        // calling test goes on.
        ASSERT_TRUE(timer.deadline());
        clock.set(*timer.deadline());
        timer.fire();
    }

    // The controller is handed no time zone and follows ICU's default, so the default is pinned
    // for the whole test.
    ScopedIcuTimeZone zone{"Europe/Berlin"};
    RecordingPreferencesStore preferences;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(preferences);
    FakeClock clock{berlin(10, 8)};
    ManualMainQueue mainQueue;
    FakeWallClockTimer timer;
    SystemEventHub events;
};

} // namespace

TEST_F(ScheduleControllerTests, DisabledScheduleOpensTheGateWithoutATimer) {
    // Closes the gate first, so the open gate below can only be the controller's doing.
    state->isScheduleActive().set(false);
    auto controller = makeController();
    EXPECT_TRUE(*state->isScheduleActive());
    EXPECT_FALSE(timer.isPending());
    // An arm followed by a cancel would also leave nothing pending; the count rules that out.
    EXPECT_EQ(timer.armCount, 0);
}

TEST_F(ScheduleControllerTests, GateTurnsAtEachTransition) {
    useOfficeHours();
    auto controller = makeController();
    EXPECT_FALSE(*state->isScheduleActive());
    EXPECT_EQ(timer.deadline(), berlin(10, 9));

    std::vector<bool> gate;
    auto observation = state->isScheduleActive().subscribe([&](bool value) { gate.push_back(value); });
    // Drops anything delivered by subscribing itself, so only later turns of the gate are
    // recorded.
    gate.clear();

    advanceToDeadlineAndFire();
    // The firing only queues the work; the gate turns in a later turn.
    EXPECT_TRUE(gate.empty());
    EXPECT_EQ(mainQueue.pendingCount(), 1u);
    mainQueue.runAll();
    EXPECT_EQ(gate, std::vector<bool>{true});
    EXPECT_EQ(timer.deadline(), berlin(10, 17));

    advanceToDeadlineAndFire();
    mainQueue.runAll();
    EXPECT_EQ(gate, (std::vector<bool>{true, false}));
    // Both of the 10th's boundaries have passed, so the next one is 09:00 on the 11th.
    EXPECT_EQ(timer.deadline(), berlin(11, 9));
}

TEST_F(ScheduleControllerTests, ReevaluatesAtTheTimeTheQueuedTaskRuns) {
    useOfficeHours();
    auto controller = makeController();
    advanceToDeadlineAndFire();
    // The main loop was busy; by the time the task runs it is 17:30.
    clock.set(berlin(10, 17, 30));
    mainQueue.runAll();
    // Had the task used the firing time, 09:00, the gate would be open and the deadline 17:00 on
    // the 10th.
    EXPECT_FALSE(*state->isScheduleActive());
    EXPECT_EQ(timer.deadline(), berlin(11, 9));
}

TEST_F(ScheduleControllerTests, EverySystemEventReevaluatesAndReplacesTheTimer) {
    useOfficeHours();
    auto controller = makeController();
    for (auto event : {SystemEvent::didWake, SystemEvent::clockDidChange, SystemEvent::timeZoneDidChange,
                       SystemEvent::dayDidChange}) {
        int deliveries = 0;
        auto observation = state->isScheduleActive().subscribe([&](bool) { ++deliveries; });
        deliveries = 0;
        auto const armed = timer.armCount;
        clock.set(clock.now() + hours(2)); // 10:00, then 12:00, ...
        events.post(event);
        // From the second event on the gate is already open, yet a delivery is still expected:
        // writing an equal value notifies too, so deliveries count evaluations. The four steps
        // reach 10:00, 12:00, 14:00 and 16:00, all inside the range, which keeps the deadline at
        // 17:00.
        EXPECT_EQ(deliveries, 1) << static_cast<int>(event);
        EXPECT_TRUE(*state->isScheduleActive());
        EXPECT_EQ(timer.armCount, armed + 1);
        EXPECT_EQ(timer.deadline(), berlin(10, 17));
    }
}

TEST_F(ScheduleControllerTests, ATimeZoneChangeMovesTheTransition) {
    useOfficeHours();
    auto controller = makeController();
    ASSERT_EQ(timer.deadline(), berlin(10, 9));
    // 08:00 in Berlin is 12:30 in Kolkata: inside the range there.
    ScopedIcuTimeZone kolkata("Asia/Kolkata");
    events.post(SystemEvent::timeZoneDidChange);
    EXPECT_TRUE(*state->isScheduleActive());
    EXPECT_EQ(timer.deadline(), berlin(10, 12, 30)); // 17:00 in Kolkata
}

TEST_F(ScheduleControllerTests, ConfigurationChangesReevaluateButEqualValuesDoNot) {
    auto controller = makeController();
    int deliveries = 0;
    auto observation = state->isScheduleActive().subscribe([&](bool) { ++deliveries; });
    deliveries = 0;

    state->addScheduleInterval(540, 1020); // still disabled: re-evaluated, gate open
    EXPECT_EQ(deliveries, 1);
    EXPECT_FALSE(timer.isPending());
    state->setScheduleEnabled(true);
    EXPECT_EQ(deliveries, 2);
    EXPECT_FALSE(*state->isScheduleActive());
    EXPECT_EQ(timer.deadline(), berlin(10, 9));

    // Assigning an equal configuration is delivered but must not re-evaluate.
    auto const armed = timer.armCount;
    state->setScheduleEnabled(true);
    EXPECT_EQ(deliveries, 2);
    EXPECT_EQ(timer.armCount, armed);

    // With its only range gone the schedule is still enabled, but an empty list permits
    // everything, so the gate opens and no timer is needed.
    state->removeScheduleInterval(state->scheduleConfiguration()->intervals.front().id);
    EXPECT_EQ(deliveries, 3);
    EXPECT_TRUE(*state->isScheduleActive());
    EXPECT_FALSE(timer.isPending());
}

TEST_F(ScheduleControllerTests, WholeDayRangeNeedsNoTimer) {
    // Equal start and end mean the whole day, not an empty range, so there is no transition to
    // wait for.
    state->addScheduleInterval(600, 600);
    state->setScheduleEnabled(true);
    auto controller = makeController();
    EXPECT_TRUE(*state->isScheduleActive());
    EXPECT_FALSE(timer.isPending());
}

TEST_F(ScheduleControllerTests, NeverMoreThanOnePendingTimer) {
    // The fake holds one deadline like the real timer; what matters is that
    // every re-evaluation cancels before it arms, so a stale handler never
    // survives a re-evaluation.
    useOfficeHours();
    auto controller = makeController();
    auto const cancelsBefore = timer.cancelCount;
    events.post(SystemEvent::didWake);
    events.post(SystemEvent::didWake);
    EXPECT_EQ(timer.cancelCount, cancelsBefore + 2);
    EXPECT_TRUE(timer.isPending());
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
}

TEST_F(ScheduleControllerTests, GoneStateOrControllerMakesCallbacksDoNothing) {
    useOfficeHours();
    auto controller = makeController();
    advanceToDeadlineAndFire();
    ASSERT_EQ(mainQueue.pendingCount(), 1u);

    // The controller goes away with a task queued and a timer pending: the
    // handlers hold it weakly and do nothing.
    controller.reset();
    // The gate is still closed from the evaluation at 08:00, while the clock now stands at 09:00.
    // A handler that still worked would open it, which is what makes the comparison below
    // meaningful.
    auto const gate = *state->isScheduleActive();
    mainQueue.runAll();
    events.post(SystemEvent::didWake);
    EXPECT_EQ(*state->isScheduleActive(), gate);

    // With the state gone, an event only cancels the timer.
    controller = makeController();
    ASSERT_TRUE(timer.isPending());
    std::weak_ptr<AppState> weakState = state;
    state.reset();
    // Proves that the controller does not keep the state alive; otherwise the event below would
    // evaluate as usual.
    ASSERT_TRUE(weakState.expired());
    events.post(SystemEvent::clockDidChange);
    EXPECT_FALSE(timer.isPending());
}

TEST(AppCoreScheduleTests, StartUpEvaluatesTheStoredSchedule) {
    ScopedIcuTimeZone zone("Europe/Berlin");
    RecordingPreferencesStore preferences;
    {
        AppState seed(preferences);
        seed.addScheduleInterval(540, 1020);
        seed.setScheduleEnabled(true);
    }
    // Forgets the writes made while seeding, so the last check sees only what starting the core
    // writes.
    preferences.writes.clear();
    FakeClock clock(berlin(10, 8));
    ManualMainQueue mainQueue;
    FakeWallClockTimer timer;
    SystemEventHub events;
    FakeScreenService screens;
    FakeOverlayHost overlayHost;
    FakeWorkspace workspace;
    FakeHotKeyService hotKeys;
    AppCore core({.preferences = preferences,
                  .screens = screens,
                  .overlayHost = overlayHost,
                  .renderTile = CountingRenderer().function(),
                  .clock = clock,
                  .mainQueue = mainQueue,
                  .scheduleTimer = timer,
                  .systemEvents = events,
                  .workspace = &workspace,
                  .hotKeys = &hotKeys});
    EXPECT_FALSE(*core.appState().isScheduleActive());
    EXPECT_EQ(core.appState().statusText(), "Disabled");
    EXPECT_EQ(timer.deadline(), berlin(10, 9));
    EXPECT_TRUE(preferences.writes.empty());
}
