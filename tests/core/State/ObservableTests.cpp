#include "State/Observable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace leafshade;
using ::testing::ElementsAre;

namespace {

struct ObservableFixture : ::testing::Test {
    Signal<> changed;
    Observable<int> value{1, changed};
    std::vector<std::string> events;
};

TEST_F(ObservableFixture, SubscribeDeliversCurrentValueBeforeReturning) {
    std::vector<int> seen;
    auto token = value.subscribe([&](int v) { seen.push_back(v); });
    EXPECT_THAT(seen, ElementsAre(1));
}

TEST_F(ObservableFixture, AssignmentStoresThenSignalsThenDeliversInSubscriptionOrder) {
    auto signalToken = changed.connect([&] { events.push_back("signal:" + std::to_string(*value)); });
    auto first = value.subscribe([&](int v) { events.push_back("first:" + std::to_string(v)); });
    auto second = value.subscribe([&](int v) { events.push_back("second:" + std::to_string(v)); });
    events.clear();

    value.set(2);
    value.set(2); // repeats are delivered too

    EXPECT_THAT(events, ElementsAre("signal:2", "first:2", "second:2", "signal:2", "first:2", "second:2"));
}

TEST_F(ObservableFixture, NestedAssignmentCompletesBeforeOuterDeliveryContinues) {
    auto first = value.subscribe([&](int v) {
        events.push_back("first:" + std::to_string(v));
        if (v == 2)
            value.set(3);
    });
    auto second = value.subscribe([&](int v) {
        // Reading during a delivery sees the latest stored value.
        events.push_back("second:" + std::to_string(v) + "/" + std::to_string(*value));
    });
    events.clear();

    value.set(2);

    // The nested 3 reaches everyone first; the outer delivery then goes on
    // with its own value to the subscribers it had not reached yet.
    EXPECT_THAT(events, ElementsAre("first:2", "first:3", "second:3/3", "second:2/3"));
    EXPECT_EQ(*value, 3);
}

TEST_F(ObservableFixture, DestroyingTheTokenEndsTheSubscription) {
    int calls = 0;
    {
        auto token = value.subscribe([&](int) { ++calls; });
    }
    value.set(5);
    EXPECT_EQ(calls, 1);

    auto token = value.subscribe([&](int) { ++calls; });
    token.cancel();
    value.set(6);
    EXPECT_EQ(calls, 2);
}

TEST_F(ObservableFixture, SubscriberMayDropItsOwnTokenDuringDelivery) {
    // The handler owns state that dies with its token; ASan catches a use
    // after free if the entry is released while the handler still runs.
    std::vector<int> seen;
    auto token = std::make_unique<Subscription>();
    *token = value.subscribe([&, payload = std::make_shared<std::string>("alive")](int v) {
        if (v == 2)
            token.reset();
        EXPECT_EQ(*payload, "alive");
        seen.push_back(v);
    });
    value.set(2);
    value.set(3);
    EXPECT_THAT(seen, ElementsAre(1, 2));
}

TEST_F(ObservableFixture, SubscriberDroppingAnotherStopsItsDeliveryAtOnce) {
    std::vector<std::string> seen;
    Subscription second;
    auto first = value.subscribe([&](int v) {
        seen.push_back("first:" + std::to_string(v));
        if (v == 2)
            second.cancel();
    });
    second = value.subscribe([&](int v) { seen.push_back("second:" + std::to_string(v)); });
    value.set(2);
    EXPECT_THAT(seen, ElementsAre("first:1", "second:1", "first:2"));
}

TEST_F(ObservableFixture, SubscriberAddedDuringDeliveryGetsCurrentValueOnlyOnce) {
    std::vector<std::string> seen;
    Subscription late;
    auto first = value.subscribe([&](int v) {
        if (v == 2 && !late.isActive())
            late = value.subscribe([&](int w) { seen.push_back("late:" + std::to_string(w)); });
    });
    value.set(2);
    value.set(3);
    EXPECT_THAT(seen, ElementsAre("late:2", "late:3"));
}

// A token kept past its observable neither keeps the handler (and what it
// captured) alive nor touches the freed observable when it is cancelled; the
// second half is what the sanitizer builds check.
TEST(ObservableLifetime, TokenOutlivingTheObservableHoldsNothingOfIt) {
    auto captured = std::make_shared<int>(0);
    Subscription token;
    {
        Signal<> changed;
        Observable<int> value{1, changed};
        token = value.subscribe([captured](int v) { *captured = v; });
        EXPECT_EQ(captured.use_count(), 2);
    }
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_TRUE(token.isActive());
    token.cancel();
    EXPECT_FALSE(token.isActive());
    EXPECT_EQ(*captured, 1);
}

} // namespace
