// The schedule's Linux event sources against the real kernel: timerfd on
// the wall clock and inotify on a folder the test owns.
#include "Automation/Calendar.h"
#include "Automation/ScheduleController.h"
#include "ScheduleSources/LinuxScheduleServices.h"
#include "ScheduleSources/TimerFd.h"
#include "ScheduleSources/TimerFdWallClockTimer.h"
#include "ScheduleSources/WallClockMonitor.h"
#include "State/AppState.h"
#include "support/LinuxTestSupport.h"
#include "support/NoFreeDescriptors.h"
#include "support/PollEventLoop.h"
#include "support/RecordingPreferencesStore.h"
#include "support/ScheduleFakes.h"
#include "support/ScopedIcuDefaults.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unicode/simpletz.h>
#include <unistd.h>

using namespace leafshade;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// The machine may be busy: wait long for what must happen, but never sleep
// a fixed time for it.
constexpr auto patience = seconds(30);

template<typename Predicate> bool dispatchUntil(PollEventLoop& loop, Predicate done) {
    auto const giveUp = steady_clock::now() + patience;
    while (!done()) {
        if (steady_clock::now() > giveUp)
            return false;
        loop.runOnce(milliseconds(500));
    }
    return true;
}

template<typename Predicate> bool dispatchUntil(std::span<FdEventSource* const> sources, Predicate done) {
    auto const giveUp = steady_clock::now() + patience;
    while (!done()) {
        if (steady_clock::now() > giveUp)
            return false;
        dispatchReadySources(sources, milliseconds(500));
    }
    return true;
}

// A fixed-offset zone in which the local time right now is `localTimeOfDay`
// after midnight, so a local boundary can be a second or two away.
icu::TimeZone* zoneWhereItIsNow(milliseconds localTimeOfDay) {
    constexpr int64_t day = 86'400'000;
    auto const nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto offset = ((localTimeOfDay.count() - nowMs % day) % day + day) % day;
    if (offset >= day / 2)
        offset -= day;
    return new icu::SimpleTimeZone(static_cast<int32_t>(offset), UNICODE_STRING_SIMPLE("Test/Soon"));
}

// The TZ variable wins over /etc/localtime; tests of the link clear it.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const char* value)
        : m_name(name) {
        if (char const* previous = std::getenv(name))
            m_previous = previous;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironmentVariable() {
        if (m_previous)
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
        ::tzset();
    }

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "leafshade-tz-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

    // Replaces <folder>/localtime the way timedatectl does: a new link
    // renamed over the old one.
    void linkLocaltime(const std::string& zone) const {
        auto const staging = m_path / "localtime.new";
        fs::create_symlink("/usr/share/zoneinfo/" + zone, staging);
        fs::rename(staging, m_path / "localtime");
    }

private:
    fs::path m_path;
};

int64_t armedSeconds(int fd) {
    itimerspec current{};
    ::timerfd_gettime(fd, &current);
    return current.it_value.tv_sec;
}

} // namespace

TEST(TimerFdWallClockTimerTests, FiresOnceAtAnAbsoluteInstant) {
    TimerFdWallClockTimer timer;
    FdEventSource* sources[] = {&timer};
    int fired = 0;
    std::optional<Instant> firedAt;
    auto const deadline = system_clock::now() + seconds(1);
    timer.arm(deadline, [&] {
        ++fired;
        firedAt = system_clock::now();
    });
    ASSERT_TRUE(dispatchUntil(sources, [&] { return fired > 0; }));
    EXPECT_EQ(fired, 1);
    // A realtime timer never fires early.
    EXPECT_GE(*firedAt, deadline);
    // One shot: nothing more is pending.
    EXPECT_EQ(armedSeconds(timer.fd()), 0);
    EXPECT_EQ(dispatchReadySources(sources, milliseconds(0)), 0);
}

TEST(TimerFdWallClockTimerTests, ArmingAgainReplacesAndCancelDrops) {
    TimerFdWallClockTimer timer;
    FdEventSource* sources[] = {&timer};
    std::vector<std::string> fired;
    auto const now = system_clock::now();

    timer.arm(now + hours(5), [&] { fired.push_back("far"); });
    timer.arm(now - seconds(1), [&] { fired.push_back("past"); }); // already due: fires at once
    ASSERT_TRUE(dispatchUntil(sources, [&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector<std::string>{"past"});

    timer.arm(now - seconds(1), [&] { fired.push_back("cancelled"); });
    timer.cancel();
    timer.arm(system_clock::now() + milliseconds(300), [&] { fired.push_back("last"); });
    ASSERT_TRUE(dispatchUntil(sources, [&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (std::vector<std::string>{"past", "last"}));
}

TEST(WallClockMonitorTests, ReportsTheNewDayAtLocalMidnightAndRearms) {
    // Local time is 23:59:58.5 now, so midnight is a second and a half away.
    leafshade::testing::ScopedIcuTimeZone zone(zoneWhereItIsNow(hours(24) - milliseconds(1500)));
    SystemClock clock;
    SystemEventHub events;
    WallClockMonitor monitor(clock, events);
    FdEventSource* sources[] = {&monitor};
    ASSERT_TRUE(monitor.nextMidnight());
    auto const midnight = *monitor.nextMidnight();
    EXPECT_LE(midnight - system_clock::now(), seconds(2));

    int days = 0;
    int clockChanges = 0;
    auto dayToken = events.subscribe(SystemEvent::dayDidChange, [&] { ++days; });
    auto clockToken = events.subscribe(SystemEvent::clockDidChange, [&] { ++clockChanges; });
    ASSERT_TRUE(dispatchUntil(sources, [&] { return days > 0; }));
    EXPECT_EQ(days, 1);
    EXPECT_EQ(clockChanges, 0);
    EXPECT_GE(system_clock::now(), midnight);
    EXPECT_EQ(monitor.nextMidnight(), midnight + hours(24));
    EXPECT_GT(armedSeconds(monitor.fd()), 0);
}

TEST(WallClockMonitorTests, ClockSetReadingReportsAChangeAndRearms) {
    // ECANCELED only comes from setting the machine's clock, which no test
    // may do; feed the reading the kernel would give instead.
    leafshade::testing::ScopedIcuTimeZone zone("Europe/Berlin");
    leafshade::testing::FakeClock clock(sys_days(2024y / January / 10) + hours(11));
    SystemEventHub events;
    WallClockMonitor monitor(clock, events);
    ASSERT_EQ(monitor.nextMidnight(), sys_days(2024y / January / 10) + hours(23));

    int days = 0;
    int clockChanges = 0;
    auto dayToken = events.subscribe(SystemEvent::dayDidChange, [&] { ++days; });
    auto clockToken = events.subscribe(SystemEvent::clockDidChange, [&] { ++clockChanges; });

    // Someone set the clock three days ahead: midnight moves with it.
    clock.set(sys_days(2024y / January / 13) + hours(11));
    monitor.handle(TimerFdReading::clockWasSet);
    EXPECT_EQ(clockChanges, 1);
    EXPECT_EQ(days, 0);
    EXPECT_EQ(monitor.nextMidnight(), sys_days(2024y / January / 13) + hours(23));

    monitor.handle(TimerFdReading::nothing);
    EXPECT_EQ(clockChanges, 1);
    EXPECT_EQ(days, 0);
}

// Out of descriptors, the timers cannot be made. The schedule then never
// fires, the log says so once per feature however often it is re-armed, and
// the program goes on.
TEST(TimerFdTests, WithoutDescriptorsTheTimersStayInertAndSaySoOnce) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers probe memory through a pipe when they check a virtual
    // call; with no descriptor left they report every call as invalid.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    auto log = std::make_shared<leafshade::testing::CapturedLog>();
    AppLog::setSink(log);
    {
        leafshade::testing::NoFreeDescriptors noFreeDescriptors;
        ASSERT_TRUE(noFreeDescriptors.isInForce());
        std::optional<TimerFdWallClockTimer> timer;
        std::optional<WallClockMonitor> monitor;
        SystemClock clock;
        SystemEventHub events;
        timer.emplace();
        monitor.emplace(clock, events);
        noFreeDescriptors.restore();

        EXPECT_EQ(timer->fd(), -1);
        EXPECT_EQ(monitor->fd(), -1);
        int fired = 0;
        for (int i = 0; i < 3; ++i) {
            timer->arm(system_clock::now() - seconds(1), [&] { ++fired; });
            monitor->rearm();
        }
        timer->onReadable();
        monitor->onReadable();
        EXPECT_EQ(fired, 0);
    }
    AppLog::setSink(nullptr);
    EXPECT_EQ(log->count("The schedule's timer: timerfd_create"), 1u);
    EXPECT_EQ(log->count("New days and changes of the clock: timerfd_create"), 1u);
    EXPECT_EQ(log->lines().size(), 2u);
}

TEST(TimerFdTests, ReadsNothingWhenNothingIsPending) {
    TimerFd timer("A test timer");
    EXPECT_EQ(timer.read(), TimerFdReading::nothing);
    timer.arm(system_clock::now() + hours(1), CancelOnClockSet::yes);
    EXPECT_EQ(timer.read(), TimerFdReading::nothing);
}

TEST(HostTimeZoneTests, FollowsTzThenTheLocaltimeLink) {
    TemporaryFolder folder;
    fs::create_symlink("../usr/share/zoneinfo/posix/Australia/Lord_Howe", folder.path() / "localtime");
    struct Case {
        const char* tz;
        std::optional<std::string> expected;
    } const cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":Asia/Kolkata", "Asia/Kolkata"},
        {"/usr/share/zoneinfo/Pacific/Apia", "Pacific/Apia"},
        {"No/Such_Zone", std::nullopt},
        {nullptr, "Australia/Lord_Howe"},
    };
    for (auto const& c : cases) {
        ScopedEnvironmentVariable tz("TZ", c.tz);
        EXPECT_EQ(hostTimeZoneIdentifier(folder.path().string()), c.expected) << (c.tz ? c.tz : "(unset)");
    }
    ScopedEnvironmentVariable tz("TZ", nullptr);
    EXPECT_EQ(hostTimeZoneIdentifier((folder.path() / "missing").string()), std::nullopt);

    // A copied localtime file with the zone's name kept beside it.
    TemporaryFolder copied;
    fs::copy_file("/usr/share/zoneinfo/Asia/Kolkata", copied.path() / "localtime");
    {
        std::ofstream(copied.path() / "timezone") << "Asia/Kolkata\n";
    }
    EXPECT_EQ(hostTimeZoneIdentifier(copied.path().string()), "Asia/Kolkata");
}

TEST(TimeZoneWatcherTests, ChangingTheLocaltimeLinkReachesTheCalendarAndTheEvents) {
    leafshade::testing::ScopedIcuTimeZone restoreZone("UTC");
    ScopedEnvironmentVariable tz("TZ", nullptr);
    TemporaryFolder folder;
    folder.linkLocaltime("Europe/Berlin");

    SystemClock clock;
    PollEventLoop loop;
    LinuxScheduleServices services(clock, loop, folder.path().string());
    EXPECT_EQ(Calendar::current().timeZoneIdentifier(), "Europe/Berlin");
    services.systemEvents().setDaysWanted(DaysWanted::yes);

    int changes = 0;
    auto token = services.systemEvents().subscribe(SystemEvent::timeZoneDidChange, [&] { ++changes; });
    // Other entries of the folder are none of our business.
    {
        std::ofstream(folder.path() / "hostname") << "example\n";
    }
    folder.linkLocaltime("Asia/Kolkata");
    ASSERT_TRUE(dispatchUntil(loop, [&] { return changes > 0; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Calendar::current().timeZoneIdentifier(), "Asia/Kolkata");
    // Midnight moved with the zone: Kolkata is UTC+5:30.
    auto const midnight = services.wallClockMonitor().nextMidnight();
    ASSERT_TRUE(midnight);
    EXPECT_EQ(duration_cast<minutes>(midnight->time_since_epoch()).count() % (24 * 60), 18 * 60 + 30);

    fs::remove(folder.path() / "localtime");
    ASSERT_TRUE(dispatchUntil(loop, [&] { return changes > 1; }));
    folder.linkLocaltime("America/New_York");
    ASSERT_TRUE(
        dispatchUntil(loop, [&] { return Calendar::current().timeZoneIdentifier() == "America/New_York"; }));
}

TEST(TimeZoneWatcherTests, AMissingFolderLeavesTheWatcherInert) {
    int changes = 0;
    TimeZoneWatcher watcher("/nonexistent/leafshade-folder", [&] { ++changes; });
    EXPECT_EQ(watcher.fd(), -1);
    watcher.onReadable();
    EXPECT_EQ(changes, 0);
}

TEST(LinuxScheduleServicesTests, TheGateOpensWhenTheRealTimerReachesTheRangeStart) {
    // Local time is 08:59:58.5, the range opens at 09:00.
    leafshade::testing::ScopedIcuTimeZone restoreZone("UTC");
    ScopedEnvironmentVariable tz("TZ", nullptr);
    TemporaryFolder folder;
    SystemClock clock;
    PollEventLoop loop;
    LinuxScheduleServices services(clock, loop, folder.path().string());
    // The services' own zone first, or it would replace this one later.
    applyPendingHostTimeZone();
    icu::TimeZone::adoptDefault(zoneWhereItIsNow(hours(9) - milliseconds(1500)));

    leafshade::testing::RecordingPreferencesStore preferences;
    auto state = std::make_shared<AppState>(preferences);
    state->addScheduleInterval(540, 1020);
    state->setScheduleEnabled(true);
    leafshade::testing::ManualMainQueue mainQueue;
    auto controller = ScheduleController::create(state, {.clock = clock,
                                                         .mainQueue = mainQueue,
                                                         .timer = services.timer(),
                                                         .systemEvents = services.systemEvents()});
    ASSERT_FALSE(*state->isScheduleActive());

    ASSERT_TRUE(dispatchUntil(loop, [&] { return mainQueue.pendingCount() > 0; }));
    mainQueue.runAll();
    EXPECT_TRUE(*state->isScheduleActive());
}

// Midnight is followed only while a schedule is in effect (it takes ICU's
// zone data), and from the moment one is: a schedule switched on must still
// hear of the new day.
TEST(LinuxScheduleServicesTests, MidnightIsFollowedWhileAScheduleIsInEffect) {
    leafshade::testing::ScopedIcuTimeZone restoreZone("UTC");
    ScopedEnvironmentVariable tz("TZ", "Europe/Berlin");
    TemporaryFolder folder;
    SystemClock clock;
    PollEventLoop loop;
    LinuxScheduleServices services(clock, loop, folder.path().string());
    auto& monitor = services.wallClockMonitor();
    EXPECT_EQ(monitor.nextMidnight(), std::nullopt);
    EXPECT_EQ(armedSeconds(monitor.fd()), 0);

    leafshade::testing::RecordingPreferencesStore preferences;
    auto state = std::make_shared<AppState>(preferences);
    leafshade::testing::ManualMainQueue mainQueue;
    auto controller = ScheduleController::create(state, {.clock = clock,
                                                         .mainQueue = mainQueue,
                                                         .timer = services.timer(),
                                                         .systemEvents = services.systemEvents()});
    struct Step {
        const char* name;
        void (*change)(AppState&);
        bool followed;
    };
    Step const steps[] = {
        {"schedule off", [](AppState&) {}, false},
        {"on without a range", [](AppState& s) { s.setScheduleEnabled(true); }, false},
        {"on with a range", [](AppState& s) { ASSERT_FALSE(s.addScheduleInterval(540, 1020)); }, true},
        {"off again", [](AppState& s) { s.setScheduleEnabled(false); }, false},
        {"on again", [](AppState& s) { s.setScheduleEnabled(true); }, true},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*state);
        if (step.followed) {
            // Berlin's midnight, from the zone TZ names: 23:00 or 22:00 UTC.
            ASSERT_TRUE(monitor.nextMidnight());
            auto const midnight = *monitor.nextMidnight();
            EXPECT_GT(midnight, system_clock::now());
            EXPECT_LE(midnight - system_clock::now(), hours(24));
            auto const minuteOfDay = duration_cast<minutes>(midnight.time_since_epoch()).count() % (24 * 60);
            EXPECT_TRUE(minuteOfDay == 23 * 60 || minuteOfDay == 22 * 60) << minuteOfDay;
            EXPECT_GT(armedSeconds(monitor.fd()), 0);
        } else {
            EXPECT_EQ(monitor.nextMidnight(), std::nullopt);
            EXPECT_EQ(armedSeconds(monitor.fd()), 0);
        }
    }
}

TEST(LinuxScheduleServicesTests, WakeIsReportedAsASystemEvent) {
    leafshade::testing::ScopedIcuTimeZone restoreZone("UTC");
    TemporaryFolder folder;
    SystemClock clock;
    PollEventLoop loop;
    LinuxScheduleServices services(clock, loop, folder.path().string());
    int wakes = 0;
    auto token = services.systemEvents().subscribe(SystemEvent::didWake, [&] { ++wakes; });
    services.notifyWake();
    EXPECT_EQ(wakes, 1);
}
