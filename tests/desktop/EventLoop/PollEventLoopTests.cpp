#include "support/PollEventLoop.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace leafshade;

namespace {

struct Pipe {
    int fds[2];
    Pipe() {
        if (::pipe(fds) != 0)
            std::abort();
    }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void fill() { [[maybe_unused]] auto written = ::write(fds[1], "x", 1); }
};

// The server closes connections from inside their own callbacks; the loop
// must neither call a watch dropped earlier in the same turn nor trip over a
// callback that drops itself.
TEST(PollEventLoop, CallbacksMayDropThemselvesAndOthers) {
    PollEventLoop loop;
    Pipe a, b;
    a.fill();
    b.fill();
    std::optional<Subscription> watchA, watchB;
    int calls = 0;
    watchA = loop.watchReadable(a.fds[0], [&] {
        ++calls;
        watchA.reset();
        watchB.reset();
    });
    watchB = loop.watchReadable(b.fds[0], [&] {
        ++calls;
        watchA.reset();
        watchB.reset();
    });
    EXPECT_TRUE(loop.runOnce(std::chrono::milliseconds(60000)));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loop.runOnce(std::chrono::milliseconds(0)));
}

TEST(PollEventLoop, ACancelledTimerNeverRunsEvenWhenDueInTheSameTurn) {
    PollEventLoop loop;
    std::optional<Subscription> first, second;
    int calls = 0;
    first = loop.startTimer(std::chrono::milliseconds(0), [&] {
        ++calls;
        second.reset();
    });
    second = loop.startTimer(std::chrono::milliseconds(0), [&] {
        ++calls;
        first.reset();
    });
    loop.runOnce(std::chrono::milliseconds(60000));
    EXPECT_EQ(calls, 1);
}

// A timer's token kept past its loop lets go of the callback with the loop,
// and cancelling it then touches nothing freed (the sanitizer builds check
// that half).
TEST(PollEventLoop, TokenOutlivingTheLoopHoldsNothingOfIt) {
    auto captured = std::make_shared<int>(0);
    std::optional<Subscription> token;
    {
        PollEventLoop loop;
        token = loop.startTimer(std::chrono::hours(1), [captured] { ++*captured; });
        EXPECT_EQ(captured.use_count(), 2);
    }
    EXPECT_EQ(captured.use_count(), 1);
    token->cancel();
    EXPECT_FALSE(token->isActive());
    EXPECT_EQ(*captured, 0);
}

} // namespace
