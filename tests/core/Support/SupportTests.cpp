/*
 * Checks the small building blocks: logging, errors, ids, deferred tasks, owner lifetimes and the
 * escaping of text for printing. Deferred work goes through a ManualMainQueue, which holds posted
 * tasks until runAll, so a test can look at the state in between or destroy the owner there. The
 * ErrorOr helpers record each step they enter, which shows where TRY stopped and not merely that
 * something failed.
 */
#include "Platform/MainQueue.h"
#include "Support/AppLog.h"
#include "Support/ErrorOr.h"
#include "Support/Lifetime.h"
#include "Support/PrintableText.h"
#include "Support/Uuid.h"
#include "support/ScheduleFakes.h"

#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace leafshade;
using ::testing::ElementsAre;

namespace {

// Joins level, subsystem, category and message into one line, so a single comparison covers all
// four. Every level other than Error appears as I.
class CapturingSink : public LogSink {
public:
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override {
        std::scoped_lock lock(mutex);
        lines.push_back(std::string(level == LogLevel::Error ? "E " : "I ") + std::string(subsystem) + " " +
                        std::string(category) + " " + std::string(message));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(AppLog, WritesTheTwoMessagesAtTheirLevels) {
    auto sink = std::make_shared<CapturingSink>();
    AppLog::setSink(sink);
    AppLog::ignoredURLCommand("invalidScheme");
    AppLog::statusChanged("Enabled");
    AppLog::setSink(nullptr);
    EXPECT_THAT(sink->lines,
                ElementsAre("E app.leafshade.Leafshade lifecycle Ignored URL command: invalidScheme",
                            "I app.leafshade.Leafshade lifecycle Leafshade status changed to Enabled"));
}

TEST(AppLog, LoggerIsCreatedOnceAcrossThreads) {
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed as long as the vector does not grow.
    std::vector<const Logger*> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop goes on changing it while the threads run.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &AppLog::lifecycle(); });
    // All threads must have finished before their results are read. Eight equal pointers then
    // collapse to one element in the set.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<const Logger*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(Error, CarriesTheCauseThroughContextAndReadsAsOneLine) {
    // The context goes in front of the text and the errno value stays as it was. Only message()
    // appends the system's wording for the code; what() leaves it out.
    Error denied = Error::fromErrno("cannot open /run/x", EACCES).context("the preferences");
    EXPECT_EQ(denied.what(), "the preferences: cannot open /run/x");
    EXPECT_EQ(denied.errnoCode(), EACCES);
    EXPECT_EQ(denied.message(), "the preferences: cannot open /run/x: Permission denied");
    EXPECT_EQ(Error::withMessage("no display").message(), "no display");
}

TEST(ErrorOr, HoldsEitherAMovableValueOrTheError) {
    // A unique_ptr cannot be copied, so this compiles only if the value is moved in and out again.
    ErrorOr<std::unique_ptr<int>> made = std::make_unique<int>(7);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made.releaseValue(), 7);

    ErrorOr<std::unique_ptr<int>> failed = Error::withMessage("no memory");
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.error().message(), "no memory");

    // A default-constructed ErrorOr<void> means success, which is what lets checked() below end
    // with an empty pair of braces.
    ErrorOr<void> done;
    EXPECT_TRUE(done);
    ErrorOr<void> refused = Error::fromErrno("cannot write", ENOSPC);
    EXPECT_EQ(refused.error().errnoCode(), ENOSPC);
}

namespace {

ErrorOr<std::unique_ptr<int>> parsedCount(int text, std::vector<std::string>& steps) {
    // Recorded before the test for failure, so a step that fails still appears in the list.
    steps.push_back("parse " + std::to_string(text));
    if (text < 0)
        return Error::withMessage("not a count");
    return std::make_unique<int>(text);
}

ErrorOr<void> checked(bool fine, std::vector<std::string>& steps) {
    steps.push_back("check");
    if (!fine)
        return Error::fromErrno("cannot check", EIO);
    return {};
}

// Parses, checks, then doubles, stopping at the first failure.
ErrorOr<int> doubledCount(int text, bool fine, std::vector<std::string>& steps) {
    // On success TRY gives the value, which has to be moved out here. On an error it returns from
    // this function at once with that error, although the value types differ: a unique_ptr there,
    // an int here.
    std::unique_ptr<int> count = TRY(parsedCount(text, steps));
    // There is no value to keep, so TRY serves only for the early return.
    TRY(checked(fine, steps));
    steps.push_back("double");
    return *count * 2;
}

} // namespace

TEST(ErrorOr, TryHandsOnTheValueOrReturnsTheFirstErrorUntouched) {
    struct Case {
        int text;
        bool fine;
        std::optional<int> value;
        std::string message;
        std::vector<std::string> steps;
    };
    // The steps show where each row ends: -1 fails while parsing and never reaches the check, and
    // 21 with a failing check stops before doubling. The messages must arrive without added
    // context.
    const Case cases[] = {
        {21, true, 42, "", {"parse 21", "check", "double"}},
        {-1, true, std::nullopt, "not a count", {"parse -1"}},
        {21, false, std::nullopt, "cannot check: Input/output error", {"parse 21", "check"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> steps;
        auto result = doubledCount(c.text, c.fine, steps);
        EXPECT_EQ(steps, c.steps);
        // Testing the result before reading it matters, because it holds either a value or an
        // error.
        if (c.value) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result.value(), *c.value);
        } else {
            ASSERT_TRUE(result.isError());
            EXPECT_EQ(result.error().message(), c.message);
        }
    }
}

TEST(Uuid, RandomIdsAreVersionFourAndRoundTripInEitherCase) {
    auto id = Uuid::random();
    auto text = id.toString();
    ASSERT_EQ(text.size(), 36u);
    // Index 14 is the first digit of the third group, after 8 + 1 + 4 + 1 characters, and holds
    // the version.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(text.find_first_of("89AB", 19), std::string::npos);
    // Upper-casing the text must change nothing, which shows that toString writes capitals. The
    // inner cast is needed because toupper is defined only for unsigned char values and EOF.
    EXPECT_EQ(text, [&] {
        std::string upper = text;
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    std::string lower = text;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Uuid::parse(lower), id);
    EXPECT_EQ(Uuid::parse(text), id);
    EXPECT_NE(Uuid::random(), id);
}

TEST(Uuid, RejectsMalformedText) {
    // The second text lacks a hyphen but has an extra digit, so it is still 36 characters long and
    // a length check alone would let it pass. The others are empty, one digit short, hold a G,
    // wear braces or have a plus for a hyphen.
    for (auto text : {"", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8C36C-495A-93FC-0C247A3E6E5F0",
                      "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                      "E621E1F8-C36C-495A-93FC+0C247A3E6E5F"})
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    // The well-formed id behind these variants parses, so the refusals come from the damage.
    EXPECT_TRUE(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").has_value());
}

} // namespace

TEST(CoalescedTask, ABurstOfRequestsRunsOnceLaterAndAnotherAfterIt) {
    leafshade::testing::ManualMainQueue queue;
    int runs = 0;
    leafshade::CoalescedTask task(queue, [&runs] { ++runs; });
    task.request();
    task.request();
    task.request();
    // Nothing may run inside request() itself. The three requests share one queued run.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(task.isPending());
    queue.runAll();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(task.isPending());
    // Once it ran, the next request is a new burst.
    task.request();
    queue.runAll();
    EXPECT_EQ(runs, 2);
}

TEST(CoalescedTask, ARequestQueuedWhenItsOwnerGoesDoesNothing) {
    leafshade::testing::ManualMainQueue queue;
    int runs = 0;
    auto task = std::make_unique<leafshade::CoalescedTask>(queue, [&runs] { ++runs; });
    task->request();
    // The queue still holds the posted task at this point. When it runs later, it must notice that
    // the CoalescedTask is gone.
    task.reset();
    queue.runAll();
    EXPECT_EQ(runs, 0);
}

TEST(Lifetime, GuardedTasksAndWatchesStopWithTheOwner) {
    leafshade::testing::ManualMainQueue queue;
    int runs = 0;
    auto owner = std::make_unique<Lifetime>();
    // The watch is true while the owner lives and does not keep it alive, as the end of the test
    // shows.
    auto watch = owner->watch();
    queue.post(owner->guard([&runs] { ++runs; }));
    queue.runAll();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(watch);

    // Queued while the owner lives, run after it went.
    queue.post(owner->guard([&runs] { ++runs; }));
    // The guard has to look for the owner when the task runs. A check made at posting time would
    // let this one through and bring the count to 2.
    owner.reset();
    queue.runAll();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(watch);
}

TEST(PrintableText, ControlCharactersAreWrittenOutAndTheRestKept) {
    struct Case {
        std::string_view given;
        std::string_view printed;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the embedded zero, which would otherwise end the text after "nul". In
    // the last row U+00A0 starts with the same byte, c2, as the C1 controls but is kept, and a
    // lone c2 at the end passes through unchanged.
    const Case cases[] = {
        {"Two\nLines", "Two\\nLines"},
        {"a\tb\rc", "a\\tb\\rc"},
        {"bell\a, escape\x1b[31m, delete\x7f", "bell\\x07, escape\\x1b[31m, delete\\x7f"},
        {"nul\0end"sv, "nul\\x00end"},
        // A backslash is doubled, so the escapes above read back.
        {"C:\\n", "C:\\\\n"},
        // C1 controls (a terminal may act on U+009B) but not other UTF-8.
        {"next\xc2\x85line \xc2\x9b", "next\\u0085line \\u009b"},
        {"Caf\xc3\xa9 \xc2\xa0\xe2\x80\xa8 \xc2", "Caf\xc3\xa9 \xc2\xa0\xe2\x80\xa8 \xc2"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(escapedControlCharacters(c.given), c.printed) << c.given;
}
